# The install root "pelorin-desk": bin/ holds the programs and the release manifest (the SHA-256
# digests the agent and the desk check each other and the gateway package against), share/
# GatewayRuntime the gateway package taken from the folder PELORIN_GATEWAY_PACKAGE names (without
# that folder the install has no package, and starting the gateway says so), share/pelorin-desk/
# companion.desktop the template of the agent's autostart entry.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/pelorin-desk CACHE PATH "The install root; its last folder is named pelorin-desk" FORCE)
endif()
set(PELORIN_GATEWAY_PACKAGE "" CACHE PATH
  "A built gateway package (companion-manifest.json and the files it lists) to install as share/GatewayRuntime")

include(GNUInstallDirs)
if(TARGET PelorinCompanionAgent)
  install(TARGETS PelorinCompanionAgent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The template of the agent's autostart entry: the desk registers the agent from it.
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/resources/companion.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pelorin-desk PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# The screen-control helper is a folder: the program with its Info.json and source identity.
if(TARGET QuorrelHelper)
  install(TARGETS QuorrelHelper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/QuorrelHelper.bundle)
  install(FILES ${PROJECT_BINARY_DIR}/helper/Info.json ${PROJECT_BINARY_DIR}/helper/source-identity.json
    DESTINATION ${CMAKE_INSTALL_BINDIR}/QuorrelHelper.bundle)
endif()

# Runs after every program is in place (install rules run in the order they are declared), so
# the digests are those of the installed files.
install(CODE "set(PELORIN_GATEWAY_PACKAGE [=[${PELORIN_GATEWAY_PACKAGE}]=])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PelorinInstallRelease.cmake)
