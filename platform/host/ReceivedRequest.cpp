/*
 * Finds a header by scanning the list from the front; a miss returns a reference to one shared
 * empty string.
 */
#include "platform/host/ReceivedRequest.h"

#include <boost/beast/core/string.hpp>

namespace host {

const std::string& ReceivedRequest::Header(std::string_view name) const {
    static const std::string none;
    for (const auto& [fieldName, value] : headers) {
        if (boost::beast::iequals(fieldName, name)) return value;
    }
    return none;
}

}  // namespace host
