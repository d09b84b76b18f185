# test_shell exercises the shell's display-free parts (routing, answers,
# events, deep-link rule); it needs the shell library on top of the core.
if(TARGET test_shell)
  if(TARGET quorvane_desktop)
    # GLib reads the desktop entries the way the desktop does; the updater's
    # tests serve updates with libsoup's server.
    target_link_libraries(test_shell PRIVATE quorvane_desktop PkgConfig::GTK3 PkgConfig::SOUP)
  else()
    set_target_properties(test_shell PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
