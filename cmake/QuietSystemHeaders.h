// Included before anything else in the sources that quillmar_quiet_system_headers names. GCC's
// -Wnull-dereference reports paths inside the standard library's strings and shared pointers, and
// inside asio's scheduler, once they are inlined into our code, although no such path exists. The
// pragma silences that warning for the code of these headers alone: the first inclusion of a
// header decides the state of its lines, and the project's own lines keep the warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <memory>
#include <string>
#ifdef QUILLMAR_QUIET_ASIO
#include <asio/io_context.hpp>
#endif
#pragma GCC diagnostic pop
