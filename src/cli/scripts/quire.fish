# fish completion for @@NAME_PADDED@@ -*- shell-script -*-

# Appends one trace line to the file named by BASH_COMP_DEBUG_FILE, if any.
function __@@NAME_ID@@_debug
    set -l file "$BASH_COMP_DEBUG_FILE"
    if test -n "$file"
        echo "$argv" >>$file
    end
end

function __@@NAME_ID@@_has_bit -a directive bit
    test (math "bitand($directive, $bit)") -ne 0
end

function __@@NAME_ID@@_clear
    set -e __@@NAME_ID@@_key
    set -e __@@NAME_ID@@_state
    set -e __@@NAME_ID@@_results
end

# Runs the request once per completion attempt and leaves the outcome in
# globals shared by the two rules: __@@NAME_ID@@_state is "plain", "keep"
# (keep the order), "none" (offer nothing) or "files" (let fish complete file
# names), and __@@NAME_ID@@_results holds the candidates. The rule evaluated
# last in an attempt clears them.
function __@@NAME_ID@@_prepare
    set -l key (commandline -cp)
    if set -q __@@NAME_ID@@_state; and test "$__@@NAME_ID@@_key" = "$key"
        return
    end
    set -g __@@NAME_ID@@_key $key
    set -g __@@NAME_ID@@_state files
    set -g __@@NAME_ID@@_results

    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l request (string escape -- $tokens[1]) @@REQUEST@@ (string escape -- $tokens[2..-1] $current)
    __@@NAME_ID@@_debug "========= completion: request: $request"
    set -l answer (begin
        set -lx @@ACTIVE_HELP_VAR@@ 0
        eval $request 2>/dev/null
    end)

    # The directive line is the last one that is not empty.
    while test (count $answer) -gt 0; and test -z "$answer[-1]"
        set -e answer[-1]
    end
    __@@NAME_ID@@_debug "answer: $answer"
    if test (count $answer) -eq 0
        __@@NAME_ID@@_debug "empty answer: file names"
        return
    end
    set -l directive 0
    if string match -qr '^:[0-9]+$' -- $answer[-1]
        set directive (string sub -s 2 -- $answer[-1])
    end
    set -e answer[-1]
    __@@NAME_ID@@_debug "directive: $directive"

    if __@@NAME_ID@@_has_bit $directive 1
        __@@NAME_ID@@_debug "error directive: file names"
        return
    end
    if __@@NAME_ID@@_has_bit $directive 8; or __@@NAME_ID@@_has_bit $directive 16
        __@@NAME_ID@@_debug "file or directory filter: file names"
        return
    end

    # For a token like "-x=value" or "--flag=value" the candidates are
    # values: the text from its first "-" to its last "=" goes in front.
    set -l prefix ""
    if string match -q -- '*-*=*' $current
        set -l head (string replace -r '=[^=]*$' '' -- $current)
        set prefix "-"(string replace -r '^[^-]*-' '' -- $head)"="
    end
    set -l comps
    for line in $answer
        if test -n "$line"
            set -a comps "$prefix$line"
        end
    end

    set -l nospace 0
    __@@NAME_ID@@_has_bit $directive 2; and set nospace 1
    set -l nofiles 0
    __@@NAME_ID@@_has_bit $directive 4; and set nofiles 1

    if test $nospace -eq 1 -o $nofiles -eq 0
        set -l kept
        set -l length (string length -- "$current")
        for comp in $comps
            set -l value (string split -f1 -- \t $comp)
            if test "$length" -eq 0; or test (string sub -l $length -- "$value") = "$current"
                set -a kept $comp
            end
        end
        set comps $kept
    end

    if test $nospace -eq 1; and test (count $comps) -eq 1
        set -l value (string split -f1 -- \t $comps[1])
        # A second candidate one "." longer makes fish insert the value
        # without a trailing space.
        if not string match -qr '[@=/:.,]$' -- $value
            __@@NAME_ID@@_debug "no space after the completion"
            set -a comps "$value."
        end
    end

    if test (count $comps) -eq 0
        if test $nofiles -eq 0
            __@@NAME_ID@@_debug "nothing matched: file names"
            return
        end
        __@@NAME_ID@@_debug "nothing matched and no file completion"
        set -g __@@NAME_ID@@_state none
        return
    end

    set -g __@@NAME_ID@@_results $comps
    if __@@NAME_ID@@_has_bit $directive 32
        set -g __@@NAME_ID@@_state keep
    else
        set -g __@@NAME_ID@@_state plain
    end
    __@@NAME_ID@@_debug "results ($__@@NAME_ID@@_state): $comps"
end

# Condition of the keep-order rule, which fish evaluates first.
function __@@NAME_ID@@_keep_order_rule
    __@@NAME_ID@@_prepare
    test "$__@@NAME_ID@@_state" = keep
end

# Condition of the other rule, evaluated last: when it does not apply, the
# attempt is over and the answer is cleared here.
function __@@NAME_ID@@_plain_rule
    __@@NAME_ID@@_prepare
    if test "$__@@NAME_ID@@_state" = plain -o "$__@@NAME_ID@@_state" = none
        return 0
    end
    __@@NAME_ID@@_clear
    return 1
end

# Candidates of the other rule; the attempt ends with them.
function __@@NAME_ID@@_take_results
    if set -q __@@NAME_ID@@_results[1]
        printf '%s\n' $__@@NAME_ID@@_results
    end
    __@@NAME_ID@@_clear
end

# Let fish load any completions it already has for the program, so that
# erasing them is final, then register the two rules.
if type -q "@@NAME@@"
    complete --do-complete "@@NAME@@ " >/dev/null 2>&1
end
complete -c @@NAME@@ -e
complete -c @@NAME@@ -f -n __@@NAME_ID@@_plain_rule -a '(__@@NAME_ID@@_take_results)'
complete -c @@NAME@@ -f -k -n __@@NAME_ID@@_keep_order_rule -a '$__@@NAME_ID@@_results'
