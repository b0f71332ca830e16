# powershell completion for @@NAME_PADDED@@ -*- shell-script -*-

# Appends one trace line to the file named by BASH_COMP_DEBUG_FILE, if any.
function __@@NAME@@_debug {
    if ($env:BASH_COMP_DEBUG_FILE) {
        "$args" | Out-File -Append -FilePath "$env:BASH_COMP_DEBUG_FILE"
    }
}

# Puts a backquote before every character that PowerShell would read as
# syntax in an inserted value.
filter __@@NAME@@_escape {
    $_ -replace '(\s|"|`|''|,|;|#|@|\$|\{|\}|\(|\)|\||<|>|&)', '`$1'
}

# One word of the command line as the request command gets it: a constant
# word by its value, anything else by its text, so nothing typed is run.
function __@@NAME@@_word($element) {
    if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
        return $element.Value
    }
    return $element.Extent.Text
}

[scriptblock]${__@@NAME_ID@@CompleterBlock} = {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor and the current word up to the cursor
    # (empty when the cursor follows a space).
    $elements = @($CommandAst.CommandElements)
    $words = @()
    $current = ''
    foreach ($element in $elements) {
        if ($element.Extent.EndOffset -lt $CursorPosition) {
            $words += (__@@NAME@@_word $element)
        } elseif ($element.Extent.StartOffset -lt $CursorPosition) {
            $current = $element.Extent.Text.Substring(0, $CursorPosition - $element.Extent.StartOffset)
            if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst] -and
                $element.Extent.EndOffset -eq $CursorPosition) {
                $current = $element.Value
            }
        }
    }
    __@@NAME@@_debug "========= completion: words: $words current: $current"

    # The empty argument survives both ways PowerShell passes arguments to
    # programs: as "" with native passing (7.2 and later), escaped in legacy.
    if ($PSVersionTable.PSVersion -ge [version]'7.2' -and $PSNativeCommandArgumentPassing -ne 'Legacy') {
        $emptyArgument = '""'
    } else {
        $emptyArgument = '`"`"'
    }
    $quoted = foreach ($word in @($words | Select-Object -Skip 1) + , $current) {
        if ($word -eq '') {
            $emptyArgument
        } else {
            "'" + ($word -replace "'", "''") + "'"
        }
    }
    # The program runs as typed, so that an alias of it works.
    $program = "'" + ("$($words[0])" -replace "'", "''") + "'"
    $request = "& $program @@REQUEST@@ $($quoted -join ' ') 2>`$null"
    __@@NAME@@_debug "request: $request"

    $env:@@ACTIVE_HELP_VAR@@ = 0
    $out = @(Invoke-Expression -Command $request)
    __@@NAME@@_debug "answer: $out"

    # The last line holds the directive; the lines before it are candidates.
    $directive = 0
    if ($out.Count -gt 0) {
        $last = "$($out[$out.Count - 1])"
        if ($out.Count -gt 1) {
            $out = @($out[0..($out.Count - 2)])
        } else {
            $out = @()
        }
        if ($last -match '^:(\d+)$') {
            $directive = [int]$Matches[1]
        }
    }
    __@@NAME@@_debug "directive: $directive"

    if ($directive -band 1) {
        __@@NAME@@_debug "error directive: no completion"
        return
    }
    if (($directive -band 8) -or ($directive -band 16)) {
        __@@NAME@@_debug "file or directory filter: no completion"
        return
    }

    # For "--flag=value" the value is completed and "--flag=" goes back in
    # front of every result.
    $prefix = ''
    if ($current -like '--*=*') {
        $at = $current.IndexOf('=')
        $prefix = $current.Substring(0, $at + 1)
        $current = $current.Substring($at + 1)
    }

    $candidates = @(foreach ($line in $out) {
        $name, $description = "$line" -split "`t", 2
        if ($name) {
            [pscustomobject]@{ Name = $name; Description = "$description" }
        }
    })
    $candidates = @($candidates | Where-Object { $_.Name -like "$current*" })
    if (-not ($directive -band 32)) {
        $candidates = @($candidates | Sort-Object -Property Name)
    } else {
        __@@NAME@@_debug "keeping the order of the candidates"
    }

    if ($candidates.Count -eq 0) {
        if ($directive -band 4) {
            # One empty result keeps PowerShell from completing paths.
            __@@NAME@@_debug "nothing matched and no file completion"
            return ''
        }
        __@@NAME@@_debug "nothing matched: file names"
        return
    }

    $space = ' '
    if ($directive -band 2) {
        __@@NAME@@_debug "no space after the completion"
        $space = ''
    }

    $mode = ''
    try {
        $mode = @(Get-PSReadLineKeyHandler -ErrorAction Stop | Where-Object { $_.Key -eq 'Tab' })[0].Function
    } catch {
        $mode = ''
    }
    __@@NAME@@_debug "tab mode: $mode"

    $longest = ($candidates | ForEach-Object { $_.Name.Length } | Measure-Object -Maximum).Maximum
    foreach ($candidate in $candidates) {
        $value = "$prefix$($candidate.Name)" | __@@NAME@@_escape
        $tooltip = $candidate.Description
        if (-not $tooltip) {
            $tooltip = ' '
        }
        switch ($mode) {
            'Complete' {
                if ($candidates.Count -eq 1) {
                    [System.Management.Automation.CompletionResult]::new("$value$space", $candidate.Name, 'ParameterValue', $tooltip)
                } else {
                    $listed = $candidate.Name.PadRight($longest)
                    if ($candidate.Description) {
                        $listed += "  ($($candidate.Description))"
                    }
                    [System.Management.Automation.CompletionResult]::new($value, $listed, 'ParameterValue', $tooltip)
                }
            }
            'MenuComplete' {
                [System.Management.Automation.CompletionResult]::new("$value$space", $candidate.Name, 'ParameterValue', $tooltip)
            }
            default {
                [System.Management.Automation.CompletionResult]::new($value, $candidate.Name, 'ParameterValue', $tooltip)
            }
        }
    }
}

Register-ArgumentCompleter -Native -CommandName '@@NAME@@' -ScriptBlock ${__@@NAME_ID@@CompleterBlock}
