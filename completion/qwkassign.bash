# bash completion for qwkassign: its options. It takes no file names (it
# works on the host files of the current directory), so none are offered.
# After "--" every argument is read as a DOS command tail, where only "/N"
# means anything: only "/N" is offered there. --undo takes back the last
# run, whatever its mode, so "/N" is not offered beside it.
_qwkassign() {
  local current=${COMP_WORDS[COMP_CWORD]} word renumber=0 preview=0 list=0 undo=0 ended=0 offered=""
  local -a before=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
  for word in "${before[@]}"; do
    # "/N" counts anywhere, after "--" too.
    case $word in */[Nn]*) renumber=1 ;; esac
    [ "$ended" = 1 ] && continue
    case $word in
      # Each of these is the whole command line.
      --help | -h | -\? | /\? | --version) COMPREPLY=(); return 0 ;;
      --) ended=1 ;;
      --list) list=1 ;;
      --dry-run) preview=1 ;;
      --undo) undo=1 ;;
    esac
  done
  [ "$renumber" = 0 ] && [ "$undo" = 0 ] && offered+=" /N"
  if [ "$ended" = 0 ] && [ "$list" = 0 ]; then
    [ "$preview" = 0 ] && offered+=" --dry-run"
    if [ ${#before[@]} -eq 0 ]; then
      offered+=" --list --undo --help --version"
    elif [ "$undo" = 0 ] && [ "$renumber" = 0 ]; then
      offered+=" --undo"
    fi
  fi
  mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$current")
}
complete -F _qwkassign qwkassign
