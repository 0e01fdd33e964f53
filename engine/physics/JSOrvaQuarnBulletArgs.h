// The argument check shared by the methods of JSOrvaQuarnBullet: the live object of a
// handle as a T, or a refusal (logged under the method's name) that returns `fail`.
#pragma once

#include "physics/JCPhysicsBinding.h"

#define QB_ARG(T, var, handle, fail)                                                                         \
    T* var = ::orva::ph::get<T>(handle);                                                                     \
    if (!var) {                                                                                              \
        ::orva::ph::refused(__func__);                                                                       \
        return fail;                                                                                         \
    }
