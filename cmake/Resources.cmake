# The build tree mirrors the installed layout: bin/tolvane beside share/tolvane/, which holds
# the generated Info.json and links to everything in resources/.
set(TOLVANE_BUILD_SHARE ${CMAKE_BINARY_DIR}/share/tolvane)
file(MAKE_DIRECTORY ${TOLVANE_BUILD_SHARE})

# Optional service and update keys: absent from Info.json unless given at configure time.
set(TOLVANE_SERVICE_URL "" CACHE STRING "Base address of the cloud service (TolvaneServiceURL)")
set(TOLVANE_FEED_URL "" CACHE STRING "Update feed address (SUFeedURL)")
set(TOLVANE_UPDATE_KEY "" CACHE STRING "Base64 ed25519 public key of the update feed (SUPublicEDKey)")
set(info "{\n    \"CFBundleShortVersionString\": \"${PROJECT_VERSION}\"")
foreach(pair "TolvaneServiceURL=TOLVANE_SERVICE_URL" "SUFeedURL=TOLVANE_FEED_URL" "SUPublicEDKey=TOLVANE_UPDATE_KEY")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 variable)
    if(NOT "${${variable}}" STREQUAL "")
        string(APPEND info ",\n    \"${key}\": \"${${variable}}\"")
    endif()
endforeach()
string(APPEND info "\n}\n")
file(CONFIGURE OUTPUT ${TOLVANE_BUILD_SHARE}/Info.json CONTENT "${info}")

# The desktop entry and the metainfo belong to the desktop, not to the program's resources.
set(TOLVANE_APP_ID com.vandelorn.Tolvane)
file(GLOB resource_entries RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/*)
list(FILTER resource_entries EXCLUDE REGEX "^${TOLVANE_APP_ID}\\.")
foreach(entry ${resource_entries})
    if(NOT EXISTS ${TOLVANE_BUILD_SHARE}/${entry})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/resources/${entry} ${TOLVANE_BUILD_SHARE}/${entry} SYMBOLIC)
    endif()
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/tolvane
    PATTERN "${TOLVANE_APP_ID}.*" EXCLUDE)
install(FILES ${TOLVANE_BUILD_SHARE}/Info.json DESTINATION share/tolvane)

# What desktops and software centres read, named by the application ID. The metainfo's release
# is this version, dated by the build (SOURCE_DATE_EPOCH when set) unless given.
if(NOT TOLVANE_RELEASE_DATE)
    string(TIMESTAMP TOLVANE_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
set(TOLVANE_METAINFO ${CMAKE_BINARY_DIR}/share/metainfo/${TOLVANE_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/resources/${TOLVANE_APP_ID}.metainfo.xml.in ${TOLVANE_METAINFO}
    @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/resources/${TOLVANE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tolvane.svg DESTINATION share/icons/hicolor/scalable/apps
    RENAME ${TOLVANE_APP_ID}.svg)
install(FILES ${TOLVANE_METAINFO} DESTINATION share/metainfo)
