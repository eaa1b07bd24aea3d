// Owner of an object whose life ends with its Release(): connector handlers,
// upgrade information, history translators and the sync engine's objects
// (no reference count, or the one reference the caller holds).
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

namespace cu {

template <typename T>
struct ReleaseTraits {
    static T* Invalid() { return nullptr; }
    static bool Close(T* object)
    {
        object->Release();
        return true;
    }
};

template <typename T>
using UniqueReleasable = UniqueResource<T*, ReleaseTraits<T>>;

} // namespace cu
