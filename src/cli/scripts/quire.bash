# bash completion V2 for @@NAME_PADDED@@ -*- shell-script -*-

# Appends one trace line to the file named by BASH_COMP_DEBUG_FILE, if any.
__@@NAME@@_debug()
{
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        printf '%s\n' "$*" >> "${BASH_COMP_DEBUG_FILE}"
    fi
}

# compopt arrived with bash 4; older shells get nospace at registration time.
__@@NAME@@_have_compopt()
{
    (( BASH_VERSINFO[0] >= 4 ))
}

__@@NAME@@_compopt()
{
    if __@@NAME@@_have_compopt; then
        compopt "$@"
    else
        __@@NAME@@_debug "compopt $* is not supported by this bash: directive not supported"
    fi
}

# Sets cur, words and cword from the line up to the cursor, like
# bash-completion's _get_comp_words_by_ref -n "=:" does: a word that bash
# split at "=" or ":" is joined again. Used when bash-completion is absent.
__@@NAME@@_split_words()
{
    local rest=${COMP_LINE:0:COMP_POINT} word lead last="" i
    words=()
    cword=0
    for (( i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++ )); do
        word=${COMP_WORDS[i]}
        lead=${rest%%[![:space:]]*}
        rest=${rest:${#lead}}
        if [[ $rest != "$word"* ]]; then
            # The cursor stands inside this word: keep the part before it.
            word=$rest
        fi
        rest=${rest:${#word}}
        if (( i > 0 )) && [[ -z $lead ]] && [[ $word =~ ^[=:]+$ || $last =~ ^[=:]+$ ]]; then
            words[${#words[@]}-1]+=$word
        else
            words+=("$word")
        fi
        last=$word
    done
    (( ${#words[@]} > 0 )) || words=("")
    cword=$(( ${#words[@]} - 1 ))
    cur=${words[cword]}
}

# Sets dequoted to one typed word without its shell quoting (backslashes,
# '...' and "..."). Nothing is expanded, so nothing the user typed runs.
__@@NAME@@_dequote()
{
    local in=$1 c quote="" i=0
    dequoted=""
    while (( i < ${#in} )); do
        c=${in:i:1}
        (( i += 1 ))
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else dequoted+=$c; fi
        elif [[ $c == "\\" ]]; then
            if [[ -z $quote || ${in:i:1} == [\$\`\"\\] ]]; then
                dequoted+=${in:i:1}
                (( i += 1 ))
            else
                dequoted+=$c
            fi
        elif [[ $c == '"' ]]; then
            if [[ -n $quote ]]; then quote=""; else quote='"'; fi
        elif [[ $c == "'" && -z $quote ]]; then
            quote="'"
        else
            dequoted+=$c
        fi
    done
}

# Runs the request command for the words before the cursor and the current
# word (empty after a space); sets out to its standard output.
__@@NAME@@_request()
{
    local -a args=()
    local i dequoted program=${words[0]}
    for (( i = 1; i < cword; i++ )); do
        __@@NAME@@_dequote "${words[i]}"
        args+=("$dequoted")
    done
    __@@NAME@@_dequote "$curWord"
    args+=("$dequoted")

    # The program runs as typed, so that an alias of it works; a name that
    # holds expansions or operators is run literally instead.
    if [[ $program == *[\$\`\(\)\;\|\&\<\>]* ]]; then
        __@@NAME@@_dequote "$program"
        printf -v program '%q' "$dequoted"
    fi
    local shown
    printf -v shown ' %q' "${args[@]}"
    __@@NAME@@_debug "request: ${program} @@REQUEST@@${shown}"
    out=$(eval "${program}" '@@REQUEST@@ "${args[@]}"' 2>/dev/null)
}

# Prints the help-message lines under the prompt, then either the delimiter
# before the candidates that bash lists next or the command line again.
__@@NAME@@_show_help()
{
    local candidatesFollow=$1
    printf '\n'
    printf '%s\n' "${helps[@]}"
    if (( candidatesFollow )); then
        printf '%s' '--'
    elif (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )); then
        printf '%s%s' "${PS1@P}" "${COMP_LINE}"
    else
        printf '%s' "${COMP_LINE}"
    fi
}

# Completes file names that end in one of the extensions in values.
__@@NAME@@_extension_files()
{
    local pattern="" ext f
    for ext in "${values[@]}"; do
        pattern+=${pattern:+|}$ext
    done
    __@@NAME@@_debug "file names with extensions: ${pattern}"
    if declare -F _filedir >/dev/null 2>&1; then
        _filedir "${pattern}"
        return
    fi
    while IFS= read -r f; do
        if [[ -d $f ]]; then
            COMPREPLY+=("$f")
            continue
        fi
        for ext in "${values[@]}"; do
            if [[ $f == *."$ext" ]]; then
                COMPREPLY+=("$f")
                break
            fi
        done
    done < <(compgen -f -- "$cur")
    __@@NAME@@_compopt -o filenames
}

# Completes directory names, inside the first candidate's directory when
# there is one.
__@@NAME@@_directories()
{
    local dir=${values[0]-}
    __@@NAME@@_debug "directory names in: ${dir:-.}"
    if [[ -n $dir ]]; then
        mapfile -t COMPREPLY < <(cd -- "$dir" 2>/dev/null && compgen -d -- "$cur")
    elif declare -F _filedir >/dev/null 2>&1; then
        _filedir -d
        return
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
    __@@NAME@@_compopt -o filenames
}

# Fills COMPREPLY from values and descs (several matches): the value padded
# to the longest one, two spaces and the description in parentheses, cut
# with "…" so that a line fits in COLUMNS.
__@@NAME@@_describe()
{
    local cols=${COLUMNS:-80} longest=0 pad=1 room i value desc spaces
    [[ $cols =~ ^[0-9]+$ ]] || cols=80
    for value in "${values[@]}"; do
        (( ${#value} > longest )) && longest=${#value}
    done
    # Padding only when a useful description still fits beside the longest.
    (( cols - longest - 4 < 9 )) && pad=0
    for (( i = 0; i < ${#values[@]}; i++ )); do
        value=${values[i]}
        desc=${descs[i]}
        if [[ -z $desc ]]; then
            COMPREPLY+=("$value")
            continue
        fi
        if (( pad )); then
            printf -v spaces '%*s' $(( longest - ${#value} )) ''
            value+=$spaces
            room=$(( cols - longest - 4 ))
        else
            room=$(( cols - ${#value} - 4 ))
        fi
        if (( room <= 0 )); then
            COMPREPLY+=("${values[i]}")
            continue
        fi
        if (( ${#desc} > room )); then
            desc="${desc:0:room-1}…"
        fi
        COMPREPLY+=("${value}  (${desc})")
    done
}

# Sets strip to the part of the current word that bash has already split off
# at its last ":" or "=" word break; bash replaces only the text after it.
__@@NAME@@_wordbreak_prefix()
{
    local word=$1 colon="" equals=""
    if [[ $COMP_WORDBREAKS == *:* && $word == *:* ]]; then
        colon=${word%"${word##*:}"}
    fi
    if [[ $COMP_WORDBREAKS == *=* && $word == *=* ]]; then
        equals=${word%"${word##*=}"}
    fi
    if (( ${#colon} > ${#equals} )); then
        strip=$colon
    else
        strip=$equals
    fi
}

__@@NAME@@_complete()
{
    local cur words cword curWord out directive=0 line last strip
    local -a lines=() values=() descs=() helps=()
    COMPREPLY=()

    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n "=:" cur words cword
    else
        __@@NAME@@_split_words
    fi
    curWord=$cur
    __@@NAME@@_debug "========= completion: cword=${cword} cur=${cur} line=${COMP_LINE:0:COMP_POINT} COMP_TYPE=${COMP_TYPE-}"

    # For "-x=value" only the value is completed; the flag part goes back in
    # front of every result.
    local flagPrefix=""
    if [[ $cur == -*=* ]]; then
        flagPrefix=${cur%%=*}=
        cur=${cur#*=}
    fi

    __@@NAME@@_request
    __@@NAME@@_debug "answer: ${out}"
    if [[ -n $out ]]; then
        mapfile -t lines <<< "$out"
        last=${lines[${#lines[@]}-1]}
        unset 'lines[${#lines[@]}-1]'
        if [[ $last =~ ^:([0-9]+)$ ]]; then
            directive=$(( 10#${BASH_REMATCH[1]} ))
        fi
    fi
    __@@NAME@@_debug "directive: ${directive}"

    if (( directive & 1 )); then
        __@@NAME@@_debug "error directive: offering nothing"
        __@@NAME@@_compopt +o default
        return
    fi
    if (( directive & 2 )); then
        __@@NAME@@_debug "no space after the completion"
        __@@NAME@@_compopt -o nospace
    fi
    if (( directive & 4 )); then
        __@@NAME@@_debug "no file completion"
        __@@NAME@@_compopt +o default
    fi
    if (( directive & 32 )); then
        if (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )); then
            __@@NAME@@_debug "keeping the order of the candidates"
            __@@NAME@@_compopt -o nosort
        else
            __@@NAME@@_debug "keeping the order needs bash 4.4: directive not supported"
        fi
    fi

    local value desc quoted
    for line in "${lines[@]}"; do
        if [[ $line == "_activeHelp_ "* ]]; then
            helps+=("${line#_activeHelp_ }")
            continue
        fi
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        desc=""
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        if (( directive & (8 | 16) )); then
            values+=("$value")
            continue
        fi
        printf -v quoted '%q' "$value"
        if [[ $quoted == "$cur"* ]]; then
            values+=("$quoted")
            descs+=("$desc")
        fi
    done

    if (( directive & 8 )); then
        __@@NAME@@_extension_files
        values=()
    elif (( directive & 16 )); then
        __@@NAME@@_directories
        values=()
    fi

    if (( ${#helps[@]} > 0 )) && [[ ${COMP_TYPE-} == 63 || ${COMP_TYPE-} == 37 || ${COMP_TYPE-} == 42 ]]; then
        __@@NAME@@_show_help $(( ${#values[@]} + ${#COMPREPLY[@]} > 0 ))
    fi

    # Results replace only the text after the last word break of the word.
    __@@NAME@@_wordbreak_prefix "$curWord"
    local i
    for (( i = 0; i < ${#values[@]}; i++ )); do
        value=${flagPrefix}${values[i]}
        values[i]=${value#"$strip"}
    done
    for (( i = 0; i < ${#COMPREPLY[@]}; i++ )); do
        value=${flagPrefix}${COMPREPLY[i]}
        COMPREPLY[i]=${value#"$strip"}
    done

    if (( ${#values[@]} == 0 )); then
        __@@NAME@@_debug "results: ${#COMPREPLY[@]} file names"
        return
    fi
    if (( ${#values[@]} == 1 )) || [[ ${COMP_TYPE-} == 37 || ${COMP_TYPE-} == 42 ]]; then
        COMPREPLY=("${values[@]}")
    else
        __@@NAME@@_describe
    fi
    __@@NAME@@_debug "results: ${COMPREPLY[*]}"
}

if __@@NAME@@_have_compopt; then
    complete -o default -F __@@NAME@@_complete @@NAME@@
else
    complete -o default -o nospace -F __@@NAME@@_complete @@NAME@@
fi

# ex: ts=4 sw=4 et filetype=sh
