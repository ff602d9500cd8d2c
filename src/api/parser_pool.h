#pragma once
// Parsers kept per thread for the next answer: a parse then allocates nothing. One that grew past
// what real answers need (a few hundred KB) is dropped instead, so a huge body's buffers (about 15
// bytes per byte of body) do not stay. Each thread's pool goes with its thread.
#include <simdjson.h>

#include <memory>

namespace ferrant::api {

/// A parser for one answer: one this thread kept, else a new one.
std::unique_ptr<simdjson::dom::parser> take_parser();
/// Keeps `parser` for this thread's next answer (at most two, none grown past 256 KB); else frees it.
void give_back(std::unique_ptr<simdjson::dom::parser> parser);

}  // namespace ferrant::api
