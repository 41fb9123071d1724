# Packs the built UI (ui/dist) into the executable. Vite names its bundles by content hash, so the file
# list is read at build time, not at configure time: a script regenerates one C++ source listing every
# file (with its digest, so a changed file changes the source) and pulls the bytes in with .incbin.
# Without a built UI a small placeholder page is packed instead.
function(talven_embed_ui_assets out_var)
  set(gen ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
  add_custom_target(talven_ui_assets_gen
    COMMAND ${CMAKE_COMMAND}
            -DDIST=${CMAKE_SOURCE_DIR}/ui/dist
            -DPLACEHOLDER=${CMAKE_SOURCE_DIR}/src/shell/placeholder
            -DOUT=${gen}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets_script.cmake
    BYPRODUCTS ${gen}
    COMMENT "Packing UI assets")
  set_source_files_properties(${gen} PROPERTIES GENERATED TRUE)
  set(${out_var} ${gen} PARENT_SCOPE)
endfunction()
