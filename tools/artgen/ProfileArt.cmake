# The profile pictures (Format/ in the program folder) are drawn by the picture generator from
# the shipped catalogue, through the catalogue's own reader.
target_link_libraries(ravel_artgen PUBLIC ravel_profiles)
add_custom_command(OUTPUT ${RAVEL_ART_STAMP} APPEND DEPENDS ${CMAKE_SOURCE_DIR}/assets/format.dat)
