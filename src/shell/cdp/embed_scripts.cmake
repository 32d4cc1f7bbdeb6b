# Writes the page scripts into a C++ source as raw string literals: the host needs no files
# beside it.
set(out "// Generated from src/shell/cdp/scripts; do not edit.\n#include \"velmora/cdp/page_scripts.h\"\n\nnamespace velmora::cdp {\n\nconst std::vector<PageScript>& page_scripts() {\n  static const std::vector<PageScript> scripts = {\n")
foreach(name bootstrap opener notification)
  file(READ "${SCRIPTS_DIR}/${name}.js" text)
  string(APPEND out "      {\"${name}\", R\"velmora_js(${text})velmora_js\"},\n")
endforeach()
string(APPEND out "  };\n  return scripts;\n}\n\n}  // namespace velmora::cdp\n")
file(WRITE "${OUT}.tmp" "${out}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
