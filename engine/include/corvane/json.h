#pragma once
// The JSON type used throughout the program. The engine library compiles its member functions,
// its parser and its writer once and exports them; every other file links to that copy instead
// of generating its own, which is a large part of what a file using JSON costs to compile.

// The library's types keep default visibility in code built with hidden visibility (the engine,
// the plug-ins), so that the exported copy is the one they all link to.
#pragma GCC visibility push(default)
#include <nlohmann/json.hpp>
#pragma GCC visibility pop

#include <string>
#include <vector>

// The parser is kept for the two kinds of input the program hands it: a std::string, and a
// range of chars (a string literal or a byte array's data).
#define CORVANE_JSON_TEMPLATES(kind)                                                    \
    kind template class nlohmann::basic_json<nlohmann::ordered_map>;                    \
    kind template class nlohmann::detail::serializer<nlohmann::ordered_json>;           \
    kind template class nlohmann::detail::iter_impl<const nlohmann::ordered_json>;      \
    kind template class std::vector<nlohmann::ordered_json>;                            \
    kind template class nlohmann::detail::lexer<                                        \
        nlohmann::ordered_json,                                                         \
        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;         \
    kind template class nlohmann::detail::parser<                                       \
        nlohmann::ordered_json,                                                         \
        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;         \
    kind template class nlohmann::detail::lexer<                                        \
        nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>; \
    kind template class nlohmann::detail::parser<                                       \
        nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>;

#if defined(__GNUC__) && !defined(_WIN32) && !defined(CORVANE_JSON_DEFINE_TEMPLATES)
CORVANE_JSON_TEMPLATES(extern)
#endif

namespace corvane {
using Json = nlohmann::ordered_json;
}
