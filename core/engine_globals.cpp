/*
 * Defines the single process-wide EngineGlobals, starting from ENGINE_GLOBALS_INITIAL.
 */
#include "core/engine_globals.h"

EngineGlobals engine_globals = ENGINE_GLOBALS_INITIAL;
