# `cmake --install` puts the program, its desktop entry (so that launchers and the file
# manager's "Open with" find it) and the logo as its icon under the chosen prefix.
if(TARGET Bexmoor)
  include(GNUInstallDirs)
  install(TARGETS Bexmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The entry names the program by its installed path, so a prefix off the PATH works
  # too; the prefix is the one given to `cmake --install`, known only then.
  set(BEXMOOR_DESKTOP_FILE ${CMAKE_CURRENT_BINARY_DIR}/bexmoor.desktop)
  install(CODE "
    set(BEXMOOR_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Bexmoor\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/linux/bexmoor.desktop.in\" \"${BEXMOOR_DESKTOP_FILE}\" @ONLY)
  ")
  install(FILES ${BEXMOOR_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/CorrandLogo.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps
          RENAME bexmoor.png)
endif()
