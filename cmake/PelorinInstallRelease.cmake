# Install-time step (install(SCRIPT)): lays the gateway package into share/GatewayRuntime with the
# modes its manifest lists, then writes bin/release-manifest.json. Keys are written in byte order.

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(root_name "${CMAKE_INSTALL_PREFIX}" NAME)
if(NOT root_name STREQUAL "pelorin-desk")
  message(WARNING "The install root ${CMAKE_INSTALL_PREFIX} is not named pelorin-desk; the agent will refuse it")
endif()
set(package "${root}/share/GatewayRuntime")

# A package left from an earlier install would no longer match its manifest: it goes first.
file(REMOVE_RECURSE "${package}")
if(PELORIN_GATEWAY_PACKAGE)
  set(source "${PELORIN_GATEWAY_PACKAGE}")
  if(NOT EXISTS "${source}/companion-manifest.json")
    message(FATAL_ERROR "PELORIN_GATEWAY_PACKAGE (${source}) has no companion-manifest.json")
  endif()
  message(STATUS "Installing: ${package}")
  file(READ "${source}/companion-manifest.json" manifest)
  string(JSON files GET "${manifest}" files)
  string(JSON count LENGTH "${files}")
  file(MAKE_DIRECTORY "${package}")
  file(COPY_FILE "${source}/companion-manifest.json" "${package}/companion-manifest.json")
  file(CHMOD "${package}/companion-manifest.json" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON path MEMBER "${files}" ${i})
      string(JSON executable GET "${files}" "${path}" executable)
      get_filename_component(folder "${package}/${path}" DIRECTORY)
      file(MAKE_DIRECTORY "${folder}")
      # Only listed files are copied, as plain files: nothing unlisted or linked comes along.
      file(COPY_FILE "${source}/${path}" "${package}/${path}")
      if(executable)
        file(CHMOD "${package}/${path}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      else()
        file(CHMOD "${package}/${path}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
    endforeach()
  endif()
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${package}/*")
  foreach(folder ${package} ${folders})
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()

# identifier, file name, installed file; in byte order of the identifiers.
set(programs
  "com.lindqvale.vantra.desktop|VantraDesktop|${root}/bin/VantraDesktop"
  "com.lindqvale.vantra.desktop.companion|PelorinCompanionAgent|${root}/bin/PelorinCompanionAgent"
  "com.lindqvale.vantra.desktop.gateway-manifest|companion-manifest.json|${package}/companion-manifest.json"
  "com.lindqvale.vantra.desktop.gateway-node|node|${package}/runtime/bin/node")
set(entries "")
foreach(program ${programs})
  string(REPLACE "|" ";" parts "${program}")
  list(GET parts 0 identifier)
  list(GET parts 1 name)
  list(GET parts 2 file)
  if(EXISTS "${file}")
    file(SHA256 "${file}" digest)
    if(entries)
      string(APPEND entries ",")
    endif()
    string(APPEND entries "\"${identifier}\":{\"file\":\"${name}\",\"sha256\":\"${digest}\"}")
  endif()
endforeach()
set(release "${root}/bin/release-manifest.json")
message(STATUS "Installing: ${release}")
# The helper's entry names its folder, digests the program inside and carries the version of
# its permission set-up; "com.tessary…" sorts after every "com.lindqvale…" identifier above.
set(helper_program "${root}/bin/QuorrelHelper.bundle/QuorrelHelper")
if(EXISTS "${helper_program}")
  file(SHA256 "${helper_program}" digest)
  if(entries)
    string(APPEND entries ",")
  endif()
  string(APPEND entries
    "\"com.tessary.quorrel.helper\":{\"file\":\"QuorrelHelper.bundle\",\"permissionSetupVersion\":1,\"sha256\":\"${digest}\"}")
endif()
file(WRITE "${release}" "{\"programs\":{${entries}},\"schema\":1}")
file(CHMOD "${release}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
