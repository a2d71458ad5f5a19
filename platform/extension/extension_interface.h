/* The seam between the web host and the site's extension library.
 * Only C types cross it; the library never lets an exception out. */
#ifndef EXTENSION_INTERFACE_H
#define EXTENSION_INTERFACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXTENSION_INTERFACE_VERSION 1

typedef struct ExtensionVersion {
    unsigned interface_version; /* set by the library: EXTENSION_INTERFACE_VERSION */
    char description[256];      /* set by the library */
} ExtensionVersion;

typedef struct ExtensionHeader {
    const char* name;
    const char* value;
} ExtensionHeader;

/* One request as the host hands it over. Every string is NUL-terminated and
 * lives until HttpExtensionProc returns. */
typedef struct ExtensionRequest {
    unsigned size;             /* sizeof(ExtensionRequest), for later growth */
    void* host_context;        /* passed back to the callbacks */
    const char* method;        /* "GET", "POST", ... */
    const char* url_base;      /* where the site is served, e.g. "/certificacao" (no trailing slash) */
    const char* path;          /* the rest of the path after url_base, starting with "/" or empty */
    const char* query;         /* without the "?" */
    const char* host;          /* the Host header */
    const char* remote_address;
    int is_https;              /* the request reached the host over TLS (directly or through its proxy) */
    const ExtensionHeader* headers;
    size_t header_count;
    const char* body;
    size_t body_length;

    /* Writes the whole response once. Returns 0 on success. */
    int (*write_response)(void* host_context, int status, const ExtensionHeader* headers,
                          size_t header_count, const char* body, size_t body_length);
    /* Answers with a redirect (303 See Other) to location, with extra headers
     * (cookies). Returns 0 on success. */
    int (*redirect)(void* host_context, const char* location, const ExtensionHeader* headers,
                    size_t header_count);

    /* Appended later; read them only when size covers them. */
    const char* node;          /* the name of this host among several on one database ("" for none) */
} ExtensionRequest;

#define EXTENSION_STATUS_SUCCESS 1
#define EXTENSION_STATUS_ERROR 4

typedef int (*GetExtensionVersionFunction)(ExtensionVersion* version);
typedef int (*HttpExtensionProcFunction)(ExtensionRequest* request);
typedef int (*TerminateExtensionFunction)(unsigned flags);

#ifdef __cplusplus
}
#endif

#endif
