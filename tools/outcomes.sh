# Sourced by the scripts that compare one gaugelens program with another run
# by other means (a cross build under qemu-user, the native program on an
# emulated processor): the same runs of each, their outcomes kept as files
# to compare byte for byte with `diff -r`. The caller runs from the top of
# the repository and sets `inputs` (a folder of extra .prom snapshots) and
# `work` (a scratch folder).

# run OUTPUT_BASE COMMAND...: the outcome of one run, in three files.
run() {
  local base=$1 status=0
  shift
  "$@" >"$base.out" 2>"$base.err" </dev/null || status=$?
  echo "$status" >"$base.status"
}

# run_all FOLDER COMMAND...: every comparison run of one program.
run_all() {
  local folder=$1 snapshot name
  shift
  mkdir -p "$folder"
  for snapshot in testdata/snapshots/*.prom "$inputs"/*.prom; do
    name=$(basename "$snapshot" .prom)
    run "$folder/$name.table" "$@" --file "$snapshot"
    run "$folder/$name.json" "$@" --json --file "$snapshot"
  done
  run "$folder/match" "$@" --match gpu_cache --match hit --file testdata/snapshots/server-e.prom
  run "$folder/stdin" sh -c '"$@" --json <"$0"' "$inputs/standard-1m.prom" "$@"
  run "$folder/missing-file" "$@" --file "$work/no-such-file"
  run "$folder/directory" "$@" --file "$inputs"
  run "$folder/bad-argument" "$@" --bogus
  run "$folder/help" "$@" --help
  run "$folder/version" "$@" --version
}
