# What the plug-in bundles export. Our libraries compile with hidden visibility
# (Toolchain.cmake), but the standard library's templates keep default
# visibility wherever they are instantiated, so each bundle's link also names
# the only symbols a host may see: its format's entry points.
foreach(format VST3 LV2)
    string(TOLOWER ${format} map)
    set(map_file "${CMAKE_SOURCE_DIR}/cmake/exports/${map}.map")
    target_link_options(OrvellaLumen_${format} PRIVATE "LINKER:--version-script=${map_file}")
    set_property(TARGET OrvellaLumen_${format} APPEND PROPERTY LINK_DEPENDS "${map_file}")
endforeach()
