// The draw layer: the only code of the engine that calls OpenGL (beside the
// platform's context and entry-point code). 2D, 3D and the shell draw, bind,
// upload, read back and end frames through it.
//
// It keeps what it last sent the driver (capabilities, colour, texture units
// and their environment, each texture's wrap and filters, client arrays,
// buffer bindings, blend, depth, cull, stencil, matrix mode, viewport, pixel
// store) and sends a setting only when it differs. A setting that differs
// first draws the open 2D batch, whose draws were gathered under the old
// state; every read-back, upload, delete and the swap draw it first too, so
// no caller ever flushes.
//
// GL calls made with no current context are skipped (each function then only
// does its bookkeeping, and queries answer 0 or the layer's own record).
#pragma once

#include "draw/buffers.h"
#include "draw/capabilities.h"
#include "draw/context.h"
#include "draw/fixed_state.h"
#include "draw/frame.h"
#include "draw/matrices.h"
#include "draw/programs.h"
#include "draw/readbacks.h"
#include "draw/targets.h"
#include "draw/textures.h"
