# The module graph: each folder under src/ is one library, and a module may
# use (include and link) only itself and the modules listed after it. This
# file is read by the build (src/CMakeLists.txt) and by the layering check
# (tools/check_layers.cmake), so the rule is written down once.
set(GAUGELENS_MODULES base platform cli selection exposition input report main)
set(GAUGELENS_USES_base "")
set(GAUGELENS_USES_platform base)
set(GAUGELENS_USES_cli base)
set(GAUGELENS_USES_selection base platform)
set(GAUGELENS_USES_exposition base platform selection)
set(GAUGELENS_USES_input base platform)
set(GAUGELENS_USES_report base platform exposition cli)
set(GAUGELENS_USES_main base platform cli input exposition selection report)
