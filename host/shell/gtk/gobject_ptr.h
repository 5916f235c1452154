// Owning handles for GLib values, so no path forgets an unref.
#pragma once

#include <memory>

#include <glib-object.h>

namespace tessary::shell::gtk {

// Deleters that let std::unique_ptr give back one GLib reference or allocation when a handle
// leaves scope. unique_ptr skips its deleter for null, so a handle may wrap a failed call's result
// or an unset GError.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace tessary::shell::gtk
