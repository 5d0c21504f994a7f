# Framework fonts and artwork (WmkEmbedded) and the product's named resources
# (KelvoBinaryData, namespace BinaryData). Fonts come from the installed Debian
# packages at build time; no font file is committed.

function(kelvo_require_file path package)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Missing ${path}: install the Debian package '${package}' (scripts/setup.sh).")
    endif()
endfunction()

set(KELVO_OPEN_SANS_DIR "/usr/share/fonts/truetype/open-sans")
set(KELVO_FONT_AWESOME_OTF "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf")
set(KELVO_FONT_AWESOME_TTF "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf")

foreach(face Regular Semibold Bold CondBold)
    kelvo_require_file("${KELVO_OPEN_SANS_DIR}/OpenSans-${face}.ttf" fonts-open-sans)
endforeach()
kelvo_require_file("${KELVO_FONT_AWESOME_OTF}" fonts-font-awesome)
kelvo_require_file("${KELVO_FONT_AWESOME_TTF}" fonts-font-awesome)

# As juce_add_binary_data, but configuring again rewrites nothing: JUCE's own writes its
# list of inputs on every configure, so the generator and its dependants ran every
# time; and this one runs the generator again when a resource itself changes.
function(kelvo_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    list(LENGTH ARG_SOURCES count)
    set(outputs "")
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()
    list(APPEND outputs "${folder}/${ARG_HEADER_NAME}")

    list(JOIN ARG_SOURCES "\n" inputs)
    file(CONFIGURE OUTPUT "${folder}/input_file_list" CONTENT "${inputs}\n" @ONLY)

    add_library(${target} STATIC)
    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${folder}" "${folder}/input_file_list"
        DEPENDS "${folder}/input_file_list" ${ARG_SOURCES}
        VERBATIM)
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} INTERFACE "${folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    if(ARG_HEADER_NAME STREQUAL "BinaryData.h")
        target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
endfunction()

set(KELVO_FRAMEWORK_ART "${CMAKE_SOURCE_DIR}/resources/framework")
kelvo_add_binary_data(WmkEmbedded
    HEADER_NAME WmkEmbeddedData.h
    NAMESPACE WmkEmbeddedData
    SOURCES
        "${KELVO_OPEN_SANS_DIR}/OpenSans-Regular.ttf"
        "${KELVO_OPEN_SANS_DIR}/OpenSans-Semibold.ttf"
        "${KELVO_OPEN_SANS_DIR}/OpenSans-Bold.ttf"
        "${KELVO_FONT_AWESOME_OTF}"
        "${KELVO_FRAMEWORK_ART}/alert.png"
        "${KELVO_FRAMEWORK_ART}/banner.png"
        "${KELVO_FRAMEWORK_ART}/logo.svg"
        "${KELVO_FRAMEWORK_ART}/wordmark.svg")

# The product's icon font is published under another file name; the index knows it as flaticon.ttf.
set(KELVO_FLATICON "${CMAKE_BINARY_DIR}/product_resources/flaticon.ttf")
configure_file("${KELVO_FONT_AWESOME_TTF}" "${KELVO_FLATICON}" COPYONLY)

set(KELVO_PRODUCT_ART "${CMAKE_SOURCE_DIR}/resources/product")
set(KELVO_PRODUCT_IMAGES
    url url_hover url_press
    random random_hover random_press
    clear clear_on_hover clear_on_press
    eff eff_hover eff_press
    save_off save_off_hover save_off_press save_on save_on_hover save_on_press
    pause_off pause_off_hover pause_off_press pause_on pause_on_hover pause_on_press
    fx_off fx_off_hover fx_off_press fx_on fx_on_off fx_on_press
    background bg_top_left bg_top_right logo kelvologo kelvo_loading
    Kelvo_128 Kelvo_1024 WembrikAudio LoadingWembrik LoadingQLM)
set(KELVO_PRODUCT_SOURCES "")
foreach(image IN LISTS KELVO_PRODUCT_IMAGES)
    list(APPEND KELVO_PRODUCT_SOURCES "${KELVO_PRODUCT_ART}/${image}.png")
endforeach()
# A second logo.png; the generator names it logo_png2.
list(APPEND KELVO_PRODUCT_SOURCES
    "${KELVO_PRODUCT_ART}/alt/logo.png"
    "${KELVO_OPEN_SANS_DIR}/OpenSans-CondBold.ttf"
    "${KELVO_FLATICON}"
    "${KELVO_PRODUCT_ART}/readme.rtf")

kelvo_add_binary_data(KelvoBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${KELVO_PRODUCT_SOURCES})

set_target_properties(WmkEmbedded KelvoBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Kelvo PUBLIC WmkEmbedded KelvoBinaryData)
