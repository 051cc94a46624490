# Sourced by the package scripts: reads their options [--check] [--build DIR] into check (yes or
# no) and build (empty: the script makes a release build of its own).
check=no
build=
while [ $# -gt 0 ]; do
    case $1 in
        --check) check=yes ;;
        --build) build=${2:?--build needs a folder}; shift ;;
        *) echo "usage: $0 [--check] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done
