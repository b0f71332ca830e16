#compdef @@NAME@@
compdef _@@NAME@@ @@NAME@@

# zsh completion for @@NAME_PADDED@@ -*- shell-script -*-

# Appends one trace line to the file named by BASH_COMP_DEBUG_FILE, if any.
__@@NAME@@_debug()
{
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        print -r -- "$*" >> "${BASH_COMP_DEBUG_FILE}"
    fi
}

_@@NAME@@()
{
    local out last directive=0 current=${PREFIX} program=${words[1]} flagPrefix="" head
    local line value desc dir
    local -a args lines comps helps globs describeOpts

    # The words before the cursor, then the current word up to the cursor
    # (empty after a space), without their shell quoting.
    args=("${(@Q)words[2,CURRENT-1]}" "${(Q)current}")

    # The program runs as typed, so that an alias of it works; a name that
    # holds expansions or operators is run literally instead.
    if [[ ${program} == *[\$\`\(\)\;\|\&\<\>]* ]]; then
        program=${(q)${(Q)program}}
    fi
    __@@NAME@@_debug "========= completion: CURRENT=${CURRENT} words=${words[*]}"
    __@@NAME@@_debug "request: ${program} @@REQUEST@@ ${(@q)args}"
    out=$(eval "${program}" @@REQUEST@@ "${(@q)args}" 2>/dev/null)
    __@@NAME@@_debug "answer: ${out}"

    lines=("${(@f)out}")
    last=${lines[-1]}
    lines[-1]=()
    if [[ ${last} == :<-> ]]; then
        directive=$(( 10#${last#:} ))
    fi
    __@@NAME@@_debug "directive: ${directive}"

    if (( directive & 1 )); then
        __@@NAME@@_debug "error directive: offering nothing"
        return 1
    fi

    # For a word like "-x=value" or "--flag=value" the candidates are values:
    # the text from its first "-" to its last "=" goes in front of each.
    if [[ ${current} == *-*=* ]]; then
        head=${current%=*}
        flagPrefix="-${head#*-}="
    fi

    for line in "${lines[@]}"; do
        if [[ ${line} == "_activeHelp_ "* ]]; then
            helps+=("${line#_activeHelp_ }")
            continue
        fi
        [[ -n ${line} ]] || continue
        comps+=("${line}")
    done

    if (( ${#helps} )); then
        # Explanations are prompt strings: a literal "%" must be doubled.
        local message=${(F)helps}
        if (( ${#comps} )) || ! (( directive & 4 )); then
            message+=$'\n--'
        fi
        compadd -x "${message//\%/%%}"
    fi

    if (( directive & 8 )); then
        for value in "${comps[@]}"; do
            value=${value%%$'\t'*}
            if [[ ${value} == \** ]]; then
                globs+=("${value}")
            else
                globs+=("*.${value}")
            fi
        done
        __@@NAME@@_debug "file names matching: ${globs[*]}"
        _files -g "${(j: :)globs}"
        return
    fi
    if (( directive & 16 )); then
        dir=${comps[1]%%$'\t'*}
        __@@NAME@@_debug "directory names in: ${dir:-.}"
        if [[ -n ${dir} ]]; then
            _files -/ -W "${dir:A}"
        else
            _files -/
        fi
        return
    fi

    # _describe reads "value:description"; colons of the text are escaped.
    local -a described
    for line in "${comps[@]}"; do
        line=${flagPrefix}${line}
        line=${line//:/\\:}
        described+=("${line/$'\t'/:}")
    done

    if (( directive & 2 )); then
        __@@NAME@@_debug "no space after the completion"
        describeOpts+=(-S '')
    fi
    if (( ${#described} )); then
        if (( directive & 32 )); then
            __@@NAME@@_debug "keeping the order of the candidates"
            _describe -V 'completions' described "${describeOpts[@]}" && return 0
        else
            _describe 'completions' described "${describeOpts[@]}" && return 0
        fi
    fi

    if (( directive & 4 )); then
        __@@NAME@@_debug "nothing matched and no file completion"
        return 1
    fi
    __@@NAME@@_debug "nothing matched: file names"
    _files
}

# Loaded by the completion system, this file is the body of _@@NAME@@ and
# runs the completion; sourced, it only defines the functions.
if [[ ${funcstack[1]} == _@@NAME@@ ]]; then
    _@@NAME@@ "$@"
fi
