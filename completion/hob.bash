# bash completion for hob: commands and nicknames, global and command
# options, keyword modes after -k, module names (the modules file and the
# top directories of the repository) for the commands that take modules, and
# file names elsewhere. Installed as share/bash-completion/completions/hob;
# without the bash-completion package, source it from ~/.bashrc.

_hob_commands="add admin annotate changes checkout commit diff export history import log rdiff release remove rtag status tag update"
_hob_nicknames="ad new adm rcs ann an chg ch co get ci com di dif exp ex hi his im imp lo rlog patch pa re rel rm delete rt rfreeze st stat ta freeze up upd"

# The full name of a command word, or nothing.
_hob_command_of() {
  case $1 in
    add | ad | new) echo add ;;
    admin | adm | rcs) echo admin ;;
    annotate | ann | an) echo annotate ;;
    changes | chg | ch) echo changes ;;
    checkout | co | get) echo checkout ;;
    commit | ci | com) echo commit ;;
    diff | di | dif) echo diff ;;
    export | exp | ex) echo export ;;
    history | hi | his) echo history ;;
    import | im | imp) echo import ;;
    log | lo | rlog) echo log ;;
    rdiff | patch | pa) echo rdiff ;;
    release | re | rel) echo release ;;
    remove | rm | delete) echo remove ;;
    rtag | rt | rfreeze) echo rtag ;;
    status | st | stat) echo status ;;
    tag | ta | freeze) echo tag ;;
    update | up | upd) echo update ;;
  esac
}

# The options hob offers for a command, or with no command its own; those
# that take a value end in ':'. The program's own tables answer, so the lists
# are those of the hob that runs: the one on PATH, never a program named on
# the command line. It reads nothing and writes nothing to answer; an older
# hob that does not know the question offers nothing.
_hob_options_of() {
  command hob --completion-options "$@" < /dev/null 2> /dev/null
}

# hob's own options, asked for once per completion: all of them in
# _hob_globals, the letters of those without a value in _hob_flags, of those
# with one in _hob_valued (locals of _hob).
_hob_ask_own_options() {
  [[ -z $_hob_asked ]] || return 0
  _hob_asked=1
  _hob_globals=$(_hob_options_of)
  local option
  for option in $_hob_globals; do
    if [[ $option == *: ]]; then
      _hob_valued+=${option:1:1}
    else
      _hob_flags+=${option:1}
    fi
  done
  # Both go into bracket expressions: an empty one would be no expression.
  [[ -n $_hob_flags ]] || _hob_valued=
}

# The repository root the command line would use: -d, HOBROOT, or the root
# the working directory records.
_hob_root() {
  if [[ -n $_hob_given_root ]]; then
    printf '%s\n' "$_hob_given_root"
  elif [[ -n ${HOBROOT-} ]]; then
    printf '%s\n' "$HOBROOT"
  elif [[ -f HOB/Root && ! -L HOB/Root && -r HOB/Root ]]; then
    local line
    IFS= read -r line < HOB/Root && printf '%s\n' "$line"
  fi
}

# Module names: the names the modules file defines (not its continuation
# lines or comments), and the top directories of the repository.
_hob_modules() {
  local root
  root=$(_hob_root)
  [[ -n $root && -d $root ]] || return
  if [[ -r $root/HOBROOT/modules ]]; then
    awk '!continued && /^[^#[:space:]]/ { print $1 }
         { continued = /\\$/ }' "$root/HOBROOT/modules"
  fi
  local dir
  for dir in "$root"/*/; do
    dir=${dir%/}
    dir=${dir##*/}
    [[ $dir == HOBROOT || $dir == '*' ]] || printf '%s\n' "$dir"
  done
}

# Tag names of the archives of the current working directory's repository
# directory (HOB/Reposit.ory), or of the root's top directories elsewhere.
_hob_tags() {
  local repository= root
  # Only regular files are read: a FIFO would hang the shell.
  if [[ -f HOB/Reposit.ory && ! -L HOB/Reposit.ory && -r HOB/Reposit.ory ]]; then
    IFS= read -r repository < HOB/Reposit.ory
    root=$(_hob_root)
    [[ $repository == /* || -z $root ]] || repository=$root/$repository
  fi
  local candidates=() archives=() archive
  if [[ -n $repository && -d $repository/RCS ]]; then
    candidates=("$repository"/RCS/*)
  else
    root=$(_hob_root)
    [[ -n $root && -d $root ]] && candidates=("$root"/*/RCS/*)
  fi
  for archive in "${candidates[@]}"; do
    [[ -f $archive ]] && archives+=("$archive")
  done
  [[ ${#archives[@]} -gt 0 ]] || return
  # The symbols field of each archive's header: "symbols NAME:REV ...;".
  awk '/^symbols/ { inside = 1; sub(/^symbols/, "") }
       inside { n = split($0, words, /[ \t;]+/)
                for (i = 1; i <= n; i++) if (split(words[i], pair, ":") == 2) print pair[1]
                if ($0 ~ /;/) { inside = 0; nextfile } }
       /^locks/ { nextfile }' "${archives[@]}" 2>/dev/null | sort -u
}

_hob() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  _hob_given_root=

  # hob's own options up to the command word (-b, -e and -d take a value).
  local i=1 word command= command_at=0
  local _hob_globals= _hob_flags= _hob_valued= _hob_asked=
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --help || $word == --version ]]; then
      :
    elif [[ $word == -?* ]]; then
      _hob_ask_own_options
      if [[ -z $_hob_valued ]]; then
        :
      elif [[ $word =~ ^-[$_hob_flags]*([$_hob_valued])$ ]]; then
        i=$((i + 1))
        [[ ${BASH_REMATCH[1]} == d ]] && _hob_given_root=${COMP_WORDS[i]}
      elif [[ $word =~ ^-[$_hob_flags]*d(.+)$ ]]; then
        _hob_given_root=${BASH_REMATCH[1]}
      fi
    else
      command=$(_hob_command_of "$word")
      command_at=$i
      [[ -n $command ]] || return 0
      break
    fi
    i=$((i + 1))
  done

  if ((command_at == 0)); then
    _hob_ask_own_options
    # The value of an option of hob's own: a directory for -b and -d, a
    # program for -e.
    if [[ -n $_hob_valued && $prev =~ ^-[$_hob_flags]*([$_hob_valued])$ ]]; then
      case ${BASH_REMATCH[1]} in
        b | d) COMPREPLY=($(compgen -d -- "$cur")) ;;
        e) COMPREPLY=($(compgen -c -- "$cur")) ;;
      esac
      return 0
    fi
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "${_hob_globals//:/} --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$_hob_commands $_hob_nicknames" -- "$cur"))
    fi
    return 0
  fi

  local options option wants_value=
  options=$(_hob_options_of "$command")
  for option in $options; do
    [[ $option == *: && $prev == "${option%:}" ]] && wants_value=${option%:}
  done
  if [[ -n $wants_value ]]; then
    case $wants_value in
      -k) COMPREPLY=($(compgen -W "kv kvl k v o b" -- "$cur")) ;;
      -r | -j)
        [[ $command == commit ]] || COMPREPLY=($(compgen -W "$(_hob_tags)" -- "$cur")) ;;
      -d) [[ $command == checkout || $command == export ]] &&
            COMPREPLY=($(compgen -d -- "$cur")) ;;
      -f) [[ $command == commit ]] && COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${options//:/} --help" -- "$cur"))
    return 0
  fi

  case $command in
    checkout | export | rdiff | rtag | release)
      # rtag's first word is the tag, not a module.
      if [[ $command == rtag ]]; then
        local words=0
        for ((i = command_at + 1; i < COMP_CWORD; i++)); do
          word=${COMP_WORDS[i]}
          if [[ $word == -* ]]; then
            [[ " $options " == *" $word: "* ]] && i=$((i + 1))
          else
            words=$((words + 1))
          fi
        done
        ((words == 0)) && return 0
      fi
      COMPREPLY=($(compgen -W "$(_hob_modules)" -- "$cur"))
      ;;
    *)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
  esac
  return 0
}

complete -F _hob hob
