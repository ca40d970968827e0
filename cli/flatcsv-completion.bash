# Bash completion of the flatcsv tool: its commands, each command's options as its --help gives
# them, the encodings that `flatcsv encodings` lists for --encoding, and file names for the rest.
# Installed as share/bash-completion/completions/flatcsv, where bash-completion loads it when
# flatcsv is first completed.
_flatcsv() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  local tool=${COMP_WORDS[0]} command="" word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case "$word" in
      sep | csv | check | encodings) command=$word; break ;;
    esac
  done
  case "$previous" in
    --encoding)
      COMPREPLY=($(compgen -W "$("$tool" encodings 2>/dev/null | cut -d' ' -f1)" -- "$current"))
      return ;;
    --invalid) COMPREPLY=($(compgen -W "replace" -- "$current")); return ;;
    --record-length) COMPREPLY=(); return ;;
  esac
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "sep csv check encodings --help --version" -- "$current"))
    return
  fi
  if [[ "$current" == -* ]]; then
    COMPREPLY=($(compgen -W "$("$tool" "$command" --help 2>/dev/null |
                               grep -oE -- '--[a-z][a-z-]*' | sort -u) --help" -- "$current"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$current"))
}
complete -o filenames -F _flatcsv flatcsv
