#pragma once

#include <memory>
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

  private:
    struct Unloader {
        void operator()(void* handle) const;
    };

    std::string path_;
    std::unique_ptr<void, Unloader> handle_;
    HttpExtensionProcFunction httpExtensionProc_ = nullptr;
    TerminateExtensionFunction terminateExtension_ = nullptr;
    std::string description_;
    bool terminated_ = false;
};

}  // namespace host
