# The alert view's plug-in titles are read from Zantrix.so as built into the root's Plugins folder.
if(TARGET Zantrix AND TARGET Tevrana_alert_filter_test)
  add_dependencies(Tevrana_alert_filter_test Zantrix)
endif()
