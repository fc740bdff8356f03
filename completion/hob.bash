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

# A command's options; those that take a value end in ':'.
_hob_options_of() {
  case $1 in
    add) echo "-k: -m:" ;;
    admin) echo "" ;;
    annotate) echo "-l -R -f -r: -D:" ;;
    changes) echo "-l -R -s: -u: -r:" ;;
    checkout) echo "-A -N -P -Q -c -f -l -R -n -p -q -s -r: -D: -d: -k: -j:" ;;
    commit) echo "-c -n -R -l -m: -f: -r:" ;;
    diff) echo "-l -R -N -c -u -b -w -p -B -r: -D: -k: -C: -U:" ;;
    export) echo "-N -P -Q -f -l -R -n -q -r: -D: -d:" ;;
    history) echo "-T -a -c -e -l -o -w -D: -b: -f: -m: -n: -p: -r: -t: -u: -x: -X:" ;;
    import) echo "-Q -q -I: -b: -k: -m:" ;;
    log) echo "-l -h -t -b -N -r: -d: -s: -w:" ;;
    rdiff) echo "-Q -f -l -q -c -u -s -t -R -D: -r: -V: -k:" ;;
    release) echo "-Q -d -q" ;;
    remove) echo "-l -R" ;;
    rtag) echo "-Q -a -f -l -R -n -q -d -b -F -r: -D:" ;;
    status) echo "-v -l -R" ;;
    tag) echo "-Q -l -R -q -d -b -F" ;;
    update) echo "-A -P -Q -d -f -l -R -p -q -k: -r: -D: -j: -I:" ;;
  esac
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

  # Global options up to the command word; -b, -e and -d take a value.
  local i=1 word command= command_at=0
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --help || $word == --version ]]; then
      :
    elif [[ $word == -?* ]]; then
      if [[ $word =~ ^-[Qqrwtnlv]*[bed]$ ]]; then
        i=$((i + 1))
        [[ $word == *d ]] && _hob_given_root=${COMP_WORDS[i]}
      elif [[ $word =~ ^-[Qqrwtnlv]*d(.+)$ ]]; then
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
    case $prev in
      -b | -d | -*[Qqrwtnlv]b | -*[Qqrwtnlv]d)
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
      -e | -*[Qqrwtnlv]e)
        COMPREPLY=($(compgen -c -- "$cur"))
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "-H -Q -q -r -w -l -n -t -v -b -e -d --help --version" -- "$cur"))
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
