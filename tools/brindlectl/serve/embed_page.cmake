# Writes OUT, a C++ file holding the page's files as byte arrays (kPageAssets), from
# SOURCE_DIR/index.html, style.css and app.js. Run by the build (cmake -P).
set(assets "index.html|/|text/html\; charset=utf-8"
           "style.css|/style.css|text/css\; charset=utf-8"
           "app.js|/app.js|text/javascript\; charset=utf-8")
set(body "// Generated from tools/brindlectl/serve/page by embed_page.cmake; do not edit.\n#include \"page_assets.h\"\n\nnamespace serve {\nnamespace {\n")
set(table "")
set(n 0)
foreach(asset ${assets})
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 file)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ ${SOURCE_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kAsset${n}[] = {${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", kAsset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst PageAsset kPageAssets[] = {\n${table}};\nconst size_t kPageAssetCount = ${n};\n\n}  // namespace serve\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
