# The module graph: each folder under src/ is one library, and a module may
# use (include and link) only itself and the modules listed after it. This
# file is read by the build (src/CMakeLists.txt) and by the layering checks,
# of includes (tools/check_layers.cmake) and of the symbols each library
# needs (tools/check_link_layers.cmake), so the rule is written down once.
#
#   base        results and small helpers, headers only
#   platform    the operating system: memory, descriptors, error texts
#   scan        the byte scans: the one pass over a snapshot (line feeds,
#               UTF-8, fingerprints), a kernel per instruction set chosen at
#               run time, and the short scans within a line (on the
#               baseline's vectors, where it has any)
#   text        whitespace, debug escaping, JSON quoting, the output text
#   cli         the command line, help and version text
#   selection   the name filters: what they select, how a line is tested,
#               which byte pairs the scan looks for
#   exposition  the sample line parser and the value check
#   input       reading a snapshot
#   report      the table and the JSON report
#   main        the run driver and the process entry
set(GAUGELENS_MODULES base platform scan text cli selection exposition input report main)
set(GAUGELENS_USES_base "")
set(GAUGELENS_USES_platform base)
set(GAUGELENS_USES_scan platform)
set(GAUGELENS_USES_text platform scan)
set(GAUGELENS_USES_cli base text)
set(GAUGELENS_USES_selection scan text)
set(GAUGELENS_USES_exposition base platform scan text selection)
set(GAUGELENS_USES_input base platform scan)
set(GAUGELENS_USES_report text exposition)
set(GAUGELENS_USES_main base platform scan text cli selection exposition input report)
