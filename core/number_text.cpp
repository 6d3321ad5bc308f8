#include "core/number_text.h"

#include <cstdio>
#include <cstdlib>

// Provisional: replaced by the exact rules.
int write_int_text(char* buffer, int32_t value) { return std::snprintf(buffer, 12, "%d", value); }
int write_real_text(char* buffer, double value) { return std::snprintf(buffer, 80, "%.10g", value); }
double text_to_double(const char* text) { return text ? std::atof(text) : 0.0; }
int32_t text_to_int(const char* text) { return text ? std::atoi(text) : 0; }
