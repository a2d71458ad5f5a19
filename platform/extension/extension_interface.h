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

    /* An answer in pieces, for one too long to make whole first (a download):
     * begin_answer gives its status and headers instead of write_response,
     * then each write_body hands over the next piece, which the host copies
     * and sends on (it may wait until the client has taken earlier ones); the
     * answer ends when HttpExtensionProc returns. Both return 0 on success and
     * non-zero when the call is out of place or the client is gone: the
     * library then stops writing. NULL from a host that sends no answer in
     * pieces: the library writes it whole with write_response. */
    int (*begin_answer)(void* host_context, int status, const ExtensionHeader* headers,
                        size_t header_count);
    int (*write_body)(void* host_context, const char* bytes, size_t length);
} ExtensionRequest;

#define EXTENSION_STATUS_SUCCESS 1
#define EXTENSION_STATUS_ERROR 4

typedef int (*GetExtensionVersionFunction)(ExtensionVersion* version);
typedef int (*HttpExtensionProcFunction)(ExtensionRequest* request);
typedef int (*TerminateExtensionFunction)(unsigned flags);

/* Optional entry points, looked up by these names: a library without one is
 * served as before. None is called before GetExtensionVersion succeeded or
 * after TerminateExtension. */

/* Text the library hands over in pieces: write as often as needed; the host
 * copies each piece during the call. */
typedef struct ExtensionWriter {
    void* context;
    void (*write)(void* context, const char* text, size_t length);
} ExtensionWriter;

/* One file the library serves at "<url_base>/r/<name>". */
typedef struct ExtensionResource {
    const char* name;         /* NUL-terminated, as it appears in the address */
    const char* content_type; /* NUL-terminated */
    const char* bytes;
    size_t length;
} ExtensionResource;

typedef struct ExtensionResourceList {
    void* context;
    /* Copies the resource at once; returns 0 when taken. */
    int (*add)(void* context, const ExtensionResource* resource);
} ExtensionResourceList;

/* GetExtensionResources: called once, right after GetExtensionVersion; lists
 * every file the library serves under "<url_base>/r/". The host then answers
 * GET and HEAD of those addresses itself from its copies, with validators and
 * caching headers, and hands the library only requests for other names.
 * Returns 0 on success; otherwise the host serves none of them itself. */
typedef int (*GetExtensionResourcesFunction)(const ExtensionResourceList* list);

/* GetExtensionMetrics: the library's metrics in Prometheus's text format
 * (0.0.4), written through writer; the host adds the label library="<url_base>"
 * to each sample. Called on the host's metrics thread while requests run: it
 * must not block. Returns 0 on success; otherwise the host drops the text. */
typedef int (*GetExtensionMetricsFunction)(const ExtensionWriter* writer);

/* GetExtensionHealth: whether the library can serve (its database answers,
 * say). Writes one short line through writer (what is wrong, when something
 * is) and returns 1 when healthy, 0 when not. Called on a worker thread; the
 * host waits one second for it and counts a later answer as unhealthy. */
typedef int (*GetExtensionHealthFunction)(const ExtensionWriter* writer);

#ifdef __cplusplus
}
#endif

#endif
