/*
 * Keeps named byte blocks in one map behind a mutex; Register works out each block's content type
 * from the extension of its name.
 */
#include "webform/Resources.h"

namespace webform {

Resources& Resources::Instance() {
    static Resources resources;
    return resources;
}

void Resources::Register(const std::string& name, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // Stores the view, not the bytes, so the caller's buffer must outlive the entry; a name
    // registered again replaces the old one.
    resources_[name] = Resource{ContentTypeOf(name), bytes};
}

const Resources::Resource* Resources::Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(name);
    return found == resources_.end() ? nullptr : &found->second;
}

void Resources::ForEach(
    const std::function<void(const std::string& name, const Resource& resource)>& visit) const {
    std::lock_guard lock(mutex_);
    // visit runs under the lock: calling Register or Find from it would deadlock.
    for (const auto& [name, resource] : resources_) visit(name, resource);
}

std::string Resources::ContentTypeOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // "a.min.js" gives "js"; the match is case-sensitive, so "A.PNG" becomes
    // application/octet-stream.
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (extension == "gif") return "image/gif";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "css") return "text/css; charset=utf-8";
    if (extension == "js") return "text/javascript; charset=utf-8";
    if (extension == "pdf") return "application/pdf";
    return "application/octet-stream";
}

}  // namespace webform
