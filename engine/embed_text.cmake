# Writes a C++ source defining `const char* const <NAME>` as the text of INPUT.
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "// Made at build time from ${INPUT_NAME}.\nnamespace velmora::engine {\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"velmora_text(${text})velmora_text\";\n}\n")
