# The plug-in is built from a copy of Debian's JUCE modules with our own patches applied.
# The copy is made at configure time in the build tree (never committed) and refreshed
# whenever a patch changes; a patch that no longer applies stops the configure.

set(VORN_JUCE_PATCHES
  # The VST3 client copied each bus's channel mapping (which owns a std::vector) once per
  # bus per block, allocating on the audio thread; take it by reference instead.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0001-vst3-client-bus-mapping-by-reference.patch"
  # The XML parser read past the end of a text that ends inside a hexadecimal character
  # reference ("&#xD800" at the very end), and turned references to surrogates, to zero or
  # past U+10FFFF into ill-formed UTF-8. Saved states and settings files come from outside.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0002-xml-character-references-at-the-end-of-the-text.patch"
  # A processor's latency was a plain int: the host reads it on its own threads while the
  # processor's timer changes it. It is atomic now, and of two changes at once only one
  # tells the host.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0003-audio-processor-latency-read-while-written.patch"
  # The VST3 client marked a state restore with a flag that it set and then put back: two
  # restores on two threads raced on it and could leave it set for good, after which the
  # host no longer heard of any parameter the plug-in changed. It counts restores now.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0004-vst3-client-restores-from-several-threads.patch"
  # The parameter tree's timer writes the parameters' values into the state tree under the
  # tree's own lock, on the message thread; the processor writes its properties into the same
  # tree from the host's threads. The lock is made available so that both writers hold it.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0005-parameter-tree-lock-for-its-owner.patch"
  # Keyboard focus of a window embedded in a host's window (Linux). The window system reports
  # a focus gain after the fact, and the peer then put the component that had the focus
  # before back over the one a click had just focused (a value box opened but took no keys),
  # or, when the report came after that one had let go of the focus again, brought the old
  # one back then. A component that takes the focus makes its window forget the old one.
  # A click on a control with no use for keys no longer takes the keyboard from the host;
  # once no component has the focus the host's window gets the keyboard back; keys that
  # reach the window unused go on to the host's window; and the window counts as in front
  # (its menus and tooltips stay) while the host's window has the keyboard.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0006-linux-embedded-window-keyboard-focus.patch"
  # Ardour uses the size a view reports as its window's smallest size: report the editor's
  # smallest size there, so the window can be shrunk down to the limits.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0007-vst3-view-size-for-ardour.patch"
  # The GIF reader carried the last two bytes of the previous data block over before the first
  # block too, reading two bytes ahead of its buffer (JUCE decodes its drag-hand cursor, a GIF,
  # at every tile drag), and took a block it could not read for one, after which its reads went
  # out of the buffer on both sides. Data that ends early now ends the image.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0008-gif-reader-reads-inside-its-buffer.patch"
  # Ardour opens its window at the size the view reports (there the smallest, see 0007) and
  # loses the size the view asks for while it attaches: the editor opened at the smallest
  # zoom and remembered that. While Ardour opens the window the editor keeps its size, and
  # asks for it again once the window is on screen.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0009-vst3-view-opens-at-its-size-in-ardour.patch"
  # The Linux peer cleared every dirty rectangle of its image before painting, even under an
  # opaque component that paints every pixel itself (the VST3 wrapper's is): a wasted pass
  # over the pixels of every repaint, as much as a knob's picture costs.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0010-linux-opaque-window-repaint-without-clearing.patch"
  # The software renderer blended an image over an image, or a colour over a row, one pixel
  # at a time, and filled rows with a colour through a loop the compiler cannot vectorise: a
  # third of the editor's frame while the rig visual moves (its layer, the knobs' cached
  # pictures, the panels' backgrounds). Rows of ARGB pixels are blended four pixels at a time
  # (SSE2, to the same values) and filled as plain 32-bit words.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0011-software-renderer-blends-and-fills-rows-four-pixels-at-once.patch"
  # The VST3 client required each bus the host passes to hold exactly the negotiated channels,
  # and otherwise processed silence or cleared every output after processing. Ardour 7.3
  # negotiates as many channels as it connects pins (on a mono track with Strict I/O a stereo
  # input and a mono output) but passes all of the bus's channels: the plug-in played nothing.
  # Each channel is taken as the host passes it: channels beyond the layout are ignored on the
  # way in and cleared on the way out; missing or null channels read as silence and are not
  # written.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0012-vst3-client-buses-with-other-channel-counts.patch"
  # Linux views reach the plug-in's events through the run loop the host's frame lends them:
  # the VST3 client keeps one entry per attached view and serves everything through one of
  # them. A view that went erased every entry of its loop, and Ardour lends every view the
  # same loop, so removing one instance (or its editor) left no loop at all: every other
  # editor froze until a new view attached. A view also looked its loop up again from its
  # frame when removed, which finds nothing once the host has taken the frame back (hosts
  # that lend a loop per view may do so, and destroy the loop, before removed()): the dead
  # loop stayed in use. Each view now remembers the loop it registered and lets go of exactly
  # that one entry when it is removed, when its frame is taken back or when it is destroyed.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0013-vst3-view-run-loop-per-view.patch"
  # Menus of a window embedded in a host's window (Linux). The host's window keeps the keyboard
  # while the player uses the embedded window (see 0006), so a menu's Escape went to the host,
  # and a click in the host's window or on the desktop never reached the menu: it stayed open
  # (only a menu whose owner took the focus, the preset selector, closed on Escape, and on a
  # click in another top-level window). A menu opened from such a window (or, shown without a
  # target, over it) now holds the pointer and the keyboard while it is shown, as the host's own
  # menus do: every key goes to the menu, and a press outside every window of the process
  # closes it and goes no further. A click on the menu no longer moves the keyboard to the
  # menu's window, which left it with no window at all once the menu was gone.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0014-linux-embedded-window-menus-hold-pointer-and-keyboard.patch"
  # On a display that reports no refresh rate (Xvfb, VNC servers) the Linux peer ran its
  # display-refresh callbacks, and with them the editor's animation and its repaints, 100 times
  # a second: 1.7 times the frames a 60 Hz display shows, each drawn in full. It falls back to
  # 60 Hz instead; a display that reports its rate keeps it.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0015-linux-vblank-fallback-at-60-hz.patch"
  # A host may hide a plug-in's window by unmapping it (or the window it sits in) and keep the
  # view: Ardour does so when its plug-in window is closed. The Linux peer went on running its
  # display-refresh callbacks and painting every frame into a window nobody could see, and the
  # editor cost as much closed as open. A window that is not viewable now skips its
  # display-refresh callbacks and its repaints (those asked for are kept) until it shows again:
  # the server is asked at most four times a second, and an Expose event ends the wait at once.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0016-linux-window-idles-while-not-viewable.patch"
  # Focus events and a window's moves walk up the window tree through the host's windows and
  # the frames of the window manager, which those clients may destroy at any moment (a
  # reparenting window manager destroys a window's frame when the host hides the window, as
  # Ardour hides a closed plug-in window): a request about a window that has gone went to the
  # process's error handler: Xlib's default one ends the process, and a host's may. The
  # walks drop those errors.
  "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0017-linux-window-walks-ignore-windows-that-went.patch")

find_program(VORN_PATCH_PROGRAM patch REQUIRED)

set(vorn_patched_modules "${CMAKE_BINARY_DIR}/juce-modules")
set(vorn_patch_stamp "${vorn_patched_modules}/.vorn-patches")

set(vorn_patch_signature "${VORN_JUCE_SYSTEM_MODULES_DIR}")
foreach(patch IN LISTS VORN_JUCE_PATCHES)
  file(SHA256 "${patch}" hash)
  string(APPEND vorn_patch_signature ";${hash}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
endforeach()

set(vorn_existing_signature "")
if(EXISTS "${vorn_patch_stamp}")
  file(READ "${vorn_patch_stamp}" vorn_existing_signature)
endif()

if(NOT vorn_existing_signature STREQUAL vorn_patch_signature)
  message(STATUS "Copying JUCE modules to ${vorn_patched_modules} and applying patches")
  file(REMOVE_RECURSE "${vorn_patched_modules}")
  file(COPY "${VORN_JUCE_SYSTEM_MODULES_DIR}/" DESTINATION "${vorn_patched_modules}")
  foreach(patch IN LISTS VORN_JUCE_PATCHES)
    execute_process(
      COMMAND "${VORN_PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${vorn_patched_modules}" -i "${patch}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      file(REMOVE_RECURSE "${vorn_patched_modules}")
      message(FATAL_ERROR "JUCE patch ${patch} does not apply to ${VORN_JUCE_SYSTEM_MODULES_DIR}:\n${output}")
    endif()
  endforeach()
  file(WRITE "${vorn_patch_stamp}" "${vorn_patch_signature}")
endif()

set(VORN_JUCE_MODULES_DIR "${vorn_patched_modules}")
# The copy keeps the original files' times, so a re-patched tree would look unchanged to
# the build: everything compiled from it depends on the stamp, rewritten at each re-patch.
set(VORN_JUCE_PATCH_STAMP "${vorn_patch_stamp}")

# The plug-in wrapper's own sources come from the patched copy too.
foreach(wrapper juce_audio_plugin_client_VST3 juce_audio_plugin_client_utils)
  if(TARGET ${wrapper})
    get_target_property(sources ${wrapper} INTERFACE_SOURCES)
    string(REPLACE "${VORN_JUCE_SYSTEM_MODULES_DIR}" "${vorn_patched_modules}" sources "${sources}")
    set_property(TARGET ${wrapper} PROPERTY INTERFACE_SOURCES "${sources}")
    set_source_files_properties(${sources} PROPERTIES OBJECT_DEPENDS "${VORN_JUCE_PATCH_STAMP}")
  endif()
endforeach()
