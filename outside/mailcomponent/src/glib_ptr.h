// Owners for the GLib and GMime objects of the mail component: GObjects are
// released with g_object_unref, GLib strings with g_free.
#pragma once

#include <glib-object.h>

#include <memory>

namespace zep::mailcomponent {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

}  // namespace zep::mailcomponent
