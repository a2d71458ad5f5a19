#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace webform {

/// Files the library serves itself (images, script, style sheets), held in
/// memory: requests name them, never a path on disk.
class Resources {
public:
    struct Resource {
        std::string contentType;
        std::string_view bytes;
    };

    static Resources& Instance();

    void Register(const std::string& name, std::string_view bytes);
    const Resource* Find(const std::string& name) const;
    /// Calls visit for each resource, in the order of their names.
    void ForEach(const std::function<void(const std::string& name, const Resource& resource)>& visit) const;

    static std::string ContentTypeOf(const std::string& name);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Resource> resources_;
};

/// Registers the framework's own script and style sheet.
void RegisterFrameworkResources();

}  // namespace webform
