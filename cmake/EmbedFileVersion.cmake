# Gives an executable a version string in its own ELF section, which ReadFileVersion reads back
# from the file at run time (the counterpart of a Windows version resource).
function(norvane_embed_file_version target version)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT
"// Generated: the file version of ${target}.
[[gnu::used, gnu::section(\".norvane_version\")]] static const char kFileVersion[] = \"${version}\";
")
    target_sources(${target} PRIVATE ${source})
endfunction()
