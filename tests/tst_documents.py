"""Every path the README and the documents name, and every link between them, exists; and every
paragraph is whole.

A path is a word in code (`...` or an indented block) whose first part names an entry at the top of
the source tree, such as scripts/run-tests.sh or src/rules/; build output (build*/) is not checked.
`<placeholder>` and `*` match any name. A relative link must name an existing file, and its
#anchor a heading of that file.

A paragraph of prose starts with a capital (or code, a bracket, a figure) and ends with a full stop,
a question mark or a colon: a sentence cut in two by a move of text shows as a paragraph that starts
in lower case or ends without one. A sentence may run on through a code block, so the paragraph
before a code block may end anyhow and the one after it may start in lower case. Headings, lists,
tables, code blocks and a paragraph that is only a picture are not prose.
"""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
documents = ['README.md'] + sorted(os.path.join('docs', name)
                                   for name in os.listdir(os.path.join(root, 'docs')) if name.endswith('.md'))
top_level = {name for name in os.listdir(root) if not name.startswith('build') and name != '.git'}


def code_texts(text):
    """Inline code spans, fenced blocks and indented blocks."""
    texts = re.findall(r'```.*?\n(.*?)```', text, flags=re.S)
    text = re.sub(r'```.*?```', '', text, flags=re.S)
    texts += [line for line in text.split('\n') if line.startswith('    ') and line.strip()]
    texts += re.findall(r'`([^`\n]+)`', text)
    return texts


def named_paths(code):
    for word in re.split(r'[\s"\'=;|()\[\],]+', code):
        word = word.rstrip('.:,')
        if '/' not in word or word.startswith('/'):
            continue
        if word.split('/')[0] not in top_level or '...' in word:
            continue
        yield word


def exists(path):
    pattern = re.sub(r'<[^>]*>', '*', path).rstrip('/')
    return bool(glob.glob(os.path.join(root, pattern)))


def anchors(path):
    slugs = set()
    for heading in re.findall(r'^#+ (.*)$', open(path, encoding='utf-8').read(), flags=re.M):
        slug = re.sub(r'[^\w\- ]', '', heading.lower()).replace(' ', '-')
        slugs.add(slug)
    return slugs


def blocks(text):
    """The document as (kind, lines) blocks: 'code', 'heading', 'list', 'table', 'picture' or 'prose'."""
    result = []
    lines = text.split('\n')
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith('```'):
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith('```')), len(lines) - 1)
            result.append(('code', lines[i:end + 1]))
            i = end + 1
        else:
            j = i
            while j < len(lines) and lines[j].strip() and not lines[j].startswith('```'):
                j += 1
            block = lines[i:j]
            first = block[0]
            if first.startswith('    '):
                kind = 'code'
            elif first.startswith('#'):
                kind = 'heading'
            elif first.startswith('|'):
                kind = 'table'
            elif re.match(r'(- |\* |\d+\. )', first):
                kind = 'list'
            elif re.fullmatch(r'!\[[^\]]*\]\([^)]*\)', first.strip()) and len(block) == 1:
                kind = 'picture'
            else:
                kind = 'prose'
            result.append((kind, block))
            i = j
    return result


def broken_paragraphs(text):
    """The first words of every paragraph that starts in lower case or ends without a full stop."""
    found = []
    parts = blocks(text)
    for index, (kind, block) in enumerate(parts):
        if kind != 'prose':
            continue
        paragraph = ' '.join(line.strip() for line in block)
        after_code = index > 0 and parts[index - 1][0] == 'code'
        before_code = index + 1 < len(parts) and parts[index + 1][0] == 'code'
        if paragraph[0].islower() and not after_code:
            found.append(f'starts in lower case: "{paragraph[:60]}"')
        ending = paragraph.rstrip('*_)"\'')
        if not ending.endswith(('.', '?', '!', ':')) and not before_code:
            found.append(f'ends without a full stop: "...{paragraph[-60:]}"')
    return found


failures = []
checked = 0
for document in documents:
    text = open(os.path.join(root, document), encoding='utf-8').read()
    for code in code_texts(text):
        for path in named_paths(code):
            checked += 1
            if not exists(path):
                failures.append(f'{document}: {path} does not exist')
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target):
            continue
        checked += 1
        file_part, _, anchor = target.partition('#')
        linked = os.path.normpath(os.path.join(root, os.path.dirname(document), file_part)) if file_part \
            else os.path.join(root, document)
        if not os.path.exists(linked):
            failures.append(f'{document}: link {target} names no file')
        elif anchor and anchor not in anchors(linked):
            failures.append(f'{document}: link {target} names no heading')

    for broken in broken_paragraphs(text):
        failures.append(f'{document}: a paragraph {broken}')

for failure in failures:
    print(failure)
print(f'{checked} paths and links checked in {len(documents)} documents, {len(failures)} missing')
sys.exit(1 if failures or checked == 0 else 0)
