# bash completion for qwkassign: its options. It takes no file names (it
# works on the host files of the current directory), so none are offered.
_qwkassign() {
  local current=${COMP_WORDS[COMP_CWORD]} word renumber=0 preview=0 offered=""
  local -a before=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
  for word in "${before[@]}"; do
    case $word in
      # Each of these is the whole command line.
      --help | -h | -\? | /\? | --version | --list) COMPREPLY=(); return 0 ;;
      /[Nn]*) renumber=1 ;;
      --dry-run) preview=1 ;;
    esac
  done
  [ "$renumber" = 0 ] && offered+=" /N"
  [ "$preview" = 0 ] && offered+=" --dry-run"
  [ ${#before[@]} -eq 0 ] && offered+=" --list --help --version"
  mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$current")
}
complete -F _qwkassign qwkassign
