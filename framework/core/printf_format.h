#pragma once
// OV_PRINTF_FORMAT(format_index, first_argument): marks a printf-style
// function, so that compilers that can check the arguments against the
// format do; nothing where they cannot.

#if defined(__GNUC__) || defined(__clang__)
// The compiler checks the arguments against the format, which must be the
// caller's own (a literal), never text from elsewhere: pass that as "%s".
#define OV_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define OV_PRINTF_FORMAT(format_index, first_argument)
#endif
