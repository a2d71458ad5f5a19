/*
 * Answers from a map kept until Refresh(); a reading that throws leaves it unset, so the next call
 * tries again.
 */
#include "data/CodeNames.h"

std::string CodeNames::NameOf(std::int64_t code) {
    if (!names_) names_ = read_();
    const auto found = names_->find(code);
    return found == names_->end() ? std::string() : found->second;
}
