# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DSYMBOL=name -P embed_text.cmake
# Writes a C++ source that defines `const std::string_view NAMESPACE::SYMBOL`
# holding the input's bytes. Every byte is a \x escape, so no byte of the
# input can end the literal or run into the next escape.
file(READ "${INPUT}" hex HEX)
# Only the file's name: the same input in another clone gives the same source.
get_filename_component(input_name "${INPUT}" NAME)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
# 16 escapes per source line.
string(REPEAT "\\\\x.." 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" escaped "${escaped}")
string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name}; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
extern const std::string_view ${SYMBOL};
namespace {
constexpr char ${SYMBOL}_bytes[] =
    \"${escaped}\";
}
const std::string_view ${SYMBOL}(${SYMBOL}_bytes, sizeof ${SYMBOL}_bytes - 1);
}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
