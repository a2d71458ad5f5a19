#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/extension/extension_interface.h"

namespace host {

/// The site's extension library while it is loaded and started: the object
/// exists only between a successful GetExtensionVersion and the unload.
class ExtensionLibrary {
  public:
    /// Loads the shared library at path, resolves GetExtensionVersion,
    /// HttpExtensionProc and TerminateExtension and calls GetExtensionVersion
    /// once. Throws std::runtime_error when the file cannot be loaded, lacks
    /// an entry point, refuses to start or speaks another interface version;
    /// the library is unloaded again then, without TerminateExtension.
    explicit ExtensionLibrary(const std::string& path);

    /// Calls TerminateExtension unless Terminate() did, then unloads.
    ~ExtensionLibrary();

    ExtensionLibrary(const ExtensionLibrary&) = delete;
    ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

    const std::string& Path() const { return path_; }

    /// What the library said about itself in GetExtensionVersion.
    const std::string& Description() const { return description_; }

    /// Hands one request to HttpExtensionProc and returns its status. Called
    /// from many threads at once; never after Terminate().
    int HandleRequest(ExtensionRequest& request) const;

    /// Calls TerminateExtension once; later calls do nothing. Call it after
    /// the last request has returned.
    void Terminate();

    /// When the library's file was last changed.
    std::time_t Modified() const { return modified_; }

    bool OffersResources() const { return getResources_ != nullptr; }

    /// Hands each file the library serves under "<base>/r/" to take (which
    /// copies it). False when the library has no GetExtensionResources or it
    /// failed.
    bool ListResources(const std::function<void(const ExtensionResource&)>& take) const;

    /// The library's metrics text; nullopt when it has no GetExtensionMetrics or it failed.
    std::optional<std::string> Metrics() const;

    struct Health {
        bool healthy = true;
        std::string text;
    };
    bool OffersHealth() const { return getHealth_ != nullptr; }

    /// What GetExtensionHealth says; healthy with "ok" when the library has none.
    Health CheckHealth() const;

  private:
    struct Unloader {
        void operator()(void* handle) const;
    };

    std::string path_;
    std::unique_ptr<void, Unloader> handle_;
    HttpExtensionProcFunction httpExtensionProc_ = nullptr;
    TerminateExtensionFunction terminateExtension_ = nullptr;
    GetExtensionResourcesFunction getResources_ = nullptr;
    GetExtensionMetricsFunction getMetrics_ = nullptr;
    GetExtensionHealthFunction getHealth_ = nullptr;
    std::time_t modified_ = 0;
    std::string description_;
    bool terminated_ = false;
};

}  // namespace host
