/*
 * Builds the bash completion script as one string: generated word lists and a generated value
 * function first, then a fixed completion function that uses them. The lists are newline separated
 * and the script splits on newlines only, because item labels can contain spaces. Both halves
 * share the `_brindlectl_` names, so a rename must be made on both sides.
 */
#include "completion.h"

#include "family.h"
#include "groups.h"
#include "text.h"

namespace brindlectl {

namespace {

// A word in single quotes for the script.
std::string shell_word(const std::string &word) {
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The loop finds the command and the item as the first two plain words. Options that take a value
// must be named in its first case, or their value would be mistaken for the command or item.
// Candidates are inserted with %q quoting, so the item word is stripped of backslashes and quotes
// before its values are looked up.
const char kScript[] = R"SH(
_brindlectl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local cmd= item= i w
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --board|--state|--lib|--group|--count|--data) ((i++)); continue ;;
            -*) continue ;;
        esac
        if [[ -z $cmd ]]; then cmd=$w; elif [[ -z $item ]]; then item=$w; fi
    done
    local IFS=$'\n'
    case $prev in
        --board|--lib) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --state) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --group) COMPREPLY=($(compgen -W "$_brindlectl_groups" -- "$cur")); return ;;
        --count|--data) return ;;
    esac
    if [[ $cur == -* || -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$_brindlectl_commands"$'\n'"$_brindlectl_options" -- "$cur"))
        return
    fi
    local unquoted=${cur#[\"\']}
    case $cmd in
        get|set)
            if [[ -z $item ]]; then
                COMPREPLY=($(compgen -W "$_brindlectl_items" -- "$unquoted"))
            elif [[ $cmd == set ]]; then
                item=${item//\\/}; item=${item#[\"\']}; item=${item%[\"\']}
                COMPREPLY=($(compgen -W "$(_brindlectl_values "$item")" -- "$unquoted"))
            fi
            local k
            for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]=$(printf '%q' "${COMPREPLY[k]}"); done ;;
        export|import) COMPREPLY=($(compgen -f -- "$cur")) ;;
        completion) COMPREPLY=($(compgen -W bash -- "$cur")) ;;
    esac
}
complete -F _brindlectl brindlectl
)SH";

}  // namespace

std::string bash_completion(const Catalogue &catalogue) {
    std::string items, values, group_names;
    for (const ItemView &item : catalogue.items) {
        if (!item.label) continue;
        items += (items.empty() ? "" : "\n") + *item.label;
        // Read-only items stay in the label list, where `get` can use them, but offer no values to
        // set.
        if (is_read_only(item)) continue;
        std::string words;
        for (const std::string &w : item.family->words(catalogue, item)) words += (words.empty() ? "" : "\n") + w;
        // Adds one case branch per item, with the quoted label as its pattern. An item without
        // words gets no branch, and the function then prints nothing for it.
        if (!words.empty()) values += "        " + shell_word(*item.label) + ") printf '%s\\n' " + shell_word(words) + " ;;\n";
    }
    for (const Group &g : groups()) group_names += (group_names.empty() ? "" : "\n") + std::string(g.name);
    // Commands and options are written out by hand here, so a new one is not completed until it is
    // added.
    return "# bash completion for brindlectl: eval \"$(brindlectl completion bash)\"\n"
           "_brindlectl_commands=" + shell_word("list\nget\nset\nexport\nimport\nwatch\ncompletion\nserve") + "\n"
           "_brindlectl_options=" + shell_word("--save\n--apply\n--raw\n--data\n--group\n--json\n--trace\n--board\n"
                                           "--state\n--volatile\n--reset\n--lib\n--count\n--csv\n--version\n--help") + "\n"
           "_brindlectl_groups=" + shell_word(group_names) + "\n"
           "_brindlectl_items=" + shell_word(items) + "\n"
           "_brindlectl_values() {\n    case $1 in\n" + values + "    esac\n}\n" + kScript;
}

}  // namespace brindlectl
