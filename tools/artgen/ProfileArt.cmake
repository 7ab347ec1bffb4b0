# The profile pictures (Format/ in the program folder), drawn from the shipped catalogue.
# When the program's picture generator is there it draws them itself and needs the catalogue
# reader; until then a small generator of their own does.
if(TARGET artgen)
    target_link_libraries(artgen PRIVATE ravel_profiles)
else()
    add_executable(ravel_profileart artgen/ProfileArt.cpp artgen/ProfileArtMain.cpp)
    target_include_directories(ravel_profileart PRIVATE artgen ${CMAKE_SOURCE_DIR}/controls)
    target_link_libraries(ravel_profileart PRIVATE ravel_profiles Qt6::Gui)
    set(RAVEL_PROFILE_ART_STAMP ${CMAKE_CURRENT_BINARY_DIR}/profileart.stamp)
    add_custom_command(
        OUTPUT ${RAVEL_PROFILE_ART_STAMP}
        COMMAND ravel_profileart ${CMAKE_SOURCE_DIR}/assets/format.dat ${RAVEL_PROGRAM_DIR}/
        COMMAND ${CMAKE_COMMAND} -E touch ${RAVEL_PROFILE_ART_STAMP}
        DEPENDS ravel_profileart ${CMAKE_SOURCE_DIR}/assets/format.dat
        COMMENT "Drawing the profile pictures"
        VERBATIM)
    add_custom_target(ravel_profile_art ALL DEPENDS ${RAVEL_PROFILE_ART_STAMP})
endif()
