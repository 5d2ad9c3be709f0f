//! tollgate under rust-analyzer's proc-macro server, the long-lived process
//! that loads a plug-in once and expands it many times in every user's editor.

use crate::diagnostics::{now, utc_date};
use crate::json::{self, Json};
use crate::selector::{release, Bound, Sel};
use crate::toolchain::{built, notice, scratch, Built, Which};
use std::collections::VecDeque;
use std::fs::{self, File};
use std::io::{BufRead, BufReader, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, ChildStdin, ChildStdout, Command, Stdio};

/// The server's protocol version whose flat token-tree encoding this file
/// speaks: subtrees of five numbers, literals of four, identifiers of three.
const API_VERSION: u64 = 6;

/// A span id of the token-id span mode: here, which token of a request a
/// token of the answer came from.
type Span = u32;

#[derive(Debug, Clone, PartialEq, Eq)]
enum Kind {
    Ident(String),
    Punct { ch: char, joint: bool },
    Literal { kind: LitKind, text: String },
    Group { delim: Delim, tokens: Vec<Token> },
}

#[derive(Debug, Clone, PartialEq, Eq)]
struct Token {
    span: Span,
    kind: Kind,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
enum Delim {
    Invisible,
    Paren,
    Brace,
    Bracket,
}

const DELIMS: [Delim; 4] = [Delim::Invisible, Delim::Paren, Delim::Brace, Delim::Bracket];

/// The literal kinds the requests use, by their number on the wire; any
/// other number read back is kept as it came.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
enum LitKind {
    Integer,
    Float,
    Str,
    Other(u32),
}

impl LitKind {
    fn code(self) -> u32 {
        match self {
            LitKind::Integer => 3,
            LitKind::Float => 4,
            LitKind::Str => 5,
            LitKind::Other(code) => code,
        }
    }

    fn from_code(code: u32) -> LitKind {
        [LitKind::Integer, LitKind::Float, LitKind::Str]
            .into_iter()
            .find(|kind| kind.code() == code)
            .unwrap_or(LitKind::Other(code))
    }
}

/// No suffix, in a literal's suffix field.
const NO_SUFFIX: u32 = u32::MAX;

/// Lexes the little Rust the requests are written in (identifiers, decimal
/// numbers, plain strings, punctuation, groups), giving every token and
/// every group delimiter its own span id from `next_span` on.
fn lex(source: &str, next_span: &mut Span) -> Vec<Token> {
    let mut stack: Vec<(Delim, Span, Vec<Token>)> = vec![(Delim::Invisible, 0, Vec::new())];
    let chars: Vec<char> = source.chars().collect();
    let mut i = 0;
    while i < chars.len() {
        let c = chars[i];
        let start = i;
        i += 1;
        if c.is_whitespace() {
            continue;
        }
        let span = *next_span;
        *next_span += 1;
        let kind = if let Some(delim) = "({[".find(c) {
            stack.push((DELIMS[delim + 1], span, Vec::new()));
            continue;
        } else if ")]}".contains(c) {
            let (delim, open, tokens) = stack.pop().unwrap();
            let group = Kind::Group { delim, tokens };
            stack.last_mut().unwrap().2.push(Token {
                span: open,
                kind: group,
            });
            continue;
        } else if c.is_alphabetic() || c == '_' {
            while i < chars.len() && (chars[i].is_alphanumeric() || chars[i] == '_') {
                i += 1;
            }
            Kind::Ident(chars[start..i].iter().collect())
        } else if c.is_ascii_digit() {
            while i < chars.len() && (chars[i].is_ascii_digit() || chars[i] == '.') {
                i += 1;
            }
            let text: String = chars[start..i].iter().collect();
            let kind = if text.contains('.') {
                LitKind::Float
            } else {
                LitKind::Integer
            };
            Kind::Literal { kind, text }
        } else if c == '"' {
            while chars[i] != '"' {
                i += 1;
            }
            i += 1;
            Kind::Literal {
                kind: LitKind::Str,
                text: chars[start + 1..i - 1].iter().collect(),
            }
        } else {
            let joint = chars.get(i).map_or(false, |next| is_punct(*next));
            Kind::Punct { ch: c, joint }
        };
        stack.last_mut().unwrap().2.push(Token { span, kind });
    }
    assert_eq!(stack.len(), 1, "unbalanced: {}", source);
    stack.pop().unwrap().2
}

fn is_punct(c: char) -> bool {
    "#:!=<>-+*/%^&|.,;@?$~'".contains(c)
}

/// A flat token tree as the server reads and writes it.
#[derive(Debug, Default)]
struct Flat {
    subtree: Vec<u32>,
    literal: Vec<u32>,
    punct: Vec<u32>,
    ident: Vec<u32>,
    token_tree: Vec<u32>,
    text: Vec<String>,
}

const SUBTREE: u32 = 0;
const LITERAL: u32 = 1;
const PUNCT: u32 = 2;
const IDENT: u32 = 3;

impl Flat {
    /// `tokens` in an invisible root group spanning `root`, subtrees laid
    /// out breadth first as the server lays out its answers.
    fn encode(tokens: &[Token], root: Span) -> Flat {
        let mut flat = Flat::default();
        flat.subtree.extend([root, root, 0, 0, 0]);
        let mut queue = VecDeque::from([(0, tokens)]);
        while let Some((index, children)) = queue.pop_front() {
            let start = flat.token_tree.len() as u32;
            for token in children {
                let tagged = match &token.kind {
                    Kind::Group { delim, tokens } => {
                        let child = flat.subtree.len() / 5;
                        let code = DELIMS.iter().position(|d| d == delim).unwrap() as u32;
                        flat.subtree.extend([token.span, token.span, code, 0, 0]);
                        queue.push_back((child, tokens));
                        (child as u32) << 2 | SUBTREE
                    }
                    Kind::Literal { kind, text } => {
                        let text = flat.intern(text);
                        let index = flat.literal.len() as u32 / 4;
                        flat.literal
                            .extend([token.span, text, kind.code(), NO_SUFFIX]);
                        index << 2 | LITERAL
                    }
                    Kind::Punct { ch, joint } => {
                        let index = flat.punct.len() as u32 / 3;
                        flat.punct.extend([token.span, *ch as u32, *joint as u32]);
                        index << 2 | PUNCT
                    }
                    Kind::Ident(name) => {
                        let text = flat.intern(name);
                        let index = flat.ident.len() as u32 / 3;
                        flat.ident.extend([token.span, text, 0]);
                        index << 2 | IDENT
                    }
                };
                flat.token_tree.push(tagged);
            }
            let end = flat.token_tree.len() as u32;
            flat.subtree[index * 5 + 3] = start;
            flat.subtree[index * 5 + 4] = end;
        }
        flat
    }

    fn intern(&mut self, text: &str) -> u32 {
        self.text.push(text.to_string());
        self.text.len() as u32 - 1
    }

    fn to_json(&self) -> String {
        let numbers = |values: &[u32]| {
            let items: Vec<String> = values.iter().map(u32::to_string).collect();
            format!("[{}]", items.join(","))
        };
        let texts: Vec<String> = self.text.iter().map(|text| quote(text)).collect();
        format!(
            r#"{{"subtree":{},"literal":{},"punct":{},"ident":{},"token_tree":{},"text":[{}]}}"#,
            numbers(&self.subtree),
            numbers(&self.literal),
            numbers(&self.punct),
            numbers(&self.ident),
            numbers(&self.token_tree),
            texts.join(",")
        )
    }

    fn from_json(json: &Json) -> Option<Flat> {
        let numbers = |key: &str| -> Option<Vec<u32>> {
            json.get(key)
                .items()
                .iter()
                .map(|item| item.as_u64().and_then(|n| u32::try_from(n).ok()))
                .collect()
        };
        Some(Flat {
            subtree: numbers("subtree")?,
            literal: numbers("literal")?,
            punct: numbers("punct")?,
            ident: numbers("ident")?,
            token_tree: numbers("token_tree")?,
            text: json
                .get("text")
                .items()
                .iter()
                .map(|item| item.as_str().map(str::to_string))
                .collect::<Option<_>>()?,
        })
    }

    /// The root group's tokens; None when an index leads nowhere.
    fn decode(&self) -> Option<Vec<Token>> {
        self.children(0)
    }

    fn children(&self, subtree: usize) -> Option<Vec<Token>> {
        let fields = self.subtree.get(subtree * 5..subtree * 5 + 5)?;
        let range = fields[3] as usize..fields[4] as usize;
        self.token_tree
            .get(range)?
            .iter()
            .map(|tagged| self.token(*tagged))
            .collect()
    }

    fn token(&self, tagged: u32) -> Option<Token> {
        let index = (tagged >> 2) as usize;
        let text = |at: u32| self.text.get(at as usize).cloned();
        let (span, kind) = match tagged & 3 {
            SUBTREE => {
                let fields = self.subtree.get(index * 5..index * 5 + 5)?;
                let delim = *DELIMS.get(fields[2] as usize)?;
                let tokens = self.children(index)?;
                (fields[0], Kind::Group { delim, tokens })
            }
            LITERAL => {
                let fields = self.literal.get(index * 4..index * 4 + 4)?;
                let mut literal = text(fields[1])?;
                if fields[3] != NO_SUFFIX {
                    literal += &text(fields[3])?;
                }
                let kind = LitKind::from_code(fields[2]);
                (
                    fields[0],
                    Kind::Literal {
                        kind,
                        text: literal,
                    },
                )
            }
            PUNCT => {
                let fields = self.punct.get(index * 3..index * 3 + 3)?;
                let ch = char::from_u32(fields[1])?;
                (
                    fields[0],
                    Kind::Punct {
                        ch,
                        joint: fields[2] == 1,
                    },
                )
            }
            _ => {
                let fields = self.ident.get(index * 3..index * 3 + 3)?;
                let name = text(fields[1])?;
                let name = if fields[2] == 1 {
                    format!("r#{}", name)
                } else {
                    name
                };
                (fields[0], Kind::Ident(name))
            }
        };
        Some(Token { span, kind })
    }
}

/// Tokens as text: one space between tokens, none after a joint punct or
/// inside delimiters; an invisible group shows as `⟦...⟧`.
fn render(tokens: &[Token]) -> String {
    let mut out = String::new();
    let mut glue = true;
    for token in tokens {
        if !glue {
            out.push(' ');
        }
        glue = false;
        match &token.kind {
            Kind::Ident(name) => out += name,
            Kind::Punct { ch, joint } => {
                out.push(*ch);
                glue = *joint;
            }
            Kind::Literal { kind, text } => match kind {
                LitKind::Str => out += &format!("\"{}\"", text),
                LitKind::Integer | LitKind::Float => out += text,
                LitKind::Other(code) => out += &format!("<literal {} {}>", code, text),
            },
            Kind::Group { delim, tokens } => {
                let (open, close) = match delim {
                    Delim::Invisible => ("⟦", "⟧"),
                    Delim::Paren => ("(", ")"),
                    Delim::Brace => ("{", "}"),
                    Delim::Bracket => ("[", "]"),
                };
                out += &format!("{}{}{}", open, render(tokens), close);
            }
        }
    }
    out
}

/// Every span in `tokens`, groups included, in order.
fn spans(tokens: &[Token]) -> Vec<Span> {
    let mut all = Vec::new();
    for token in tokens {
        all.push(token.span);
        if let Kind::Group { tokens, .. } = &token.kind {
            all.extend(spans(tokens));
        }
    }
    all
}

/// `text` as a JSON string.
fn quote(text: &str) -> String {
    let mut out = String::from("\"");
    for c in text.chars() {
        match c {
            '"' => out += "\\\"",
            '\\' => out += "\\\\",
            c if (c as u32) < 0x20 => out += &format!("\\u{:04x}", c as u32),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

/// One running proc-macro server, spoken to one line per request.
struct Server {
    child: Child,
    stdin: ChildStdin,
    stdout: BufReader<ChildStdout>,
    stderr: PathBuf,
}

impl Server {
    fn start(program: &Path, name: &str) -> Server {
        let stderr = scratch("analyzer").join(format!("{}.stderr", name));
        let mut child = Command::new(program)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable")
            // What the expansions see of the environment is only what
            // each request brings.
            .env_remove("CARGO_PKG_NAME")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(File::create(&stderr).unwrap())
            .spawn()
            .unwrap_or_else(|error| panic!("cannot start {}: {}", program.display(), error));
        Server {
            stdin: child.stdin.take().unwrap(),
            stdout: BufReader::new(child.stdout.take().unwrap()),
            child,
            stderr,
        }
    }

    /// Sends one request and reads its answer; the server ending instead
    /// fails the test with what it said on stderr.
    fn ask(&mut self, request: &str) -> Json {
        writeln!(self.stdin, "{}", request).unwrap();
        self.stdin.flush().unwrap();
        let mut line = String::new();
        self.stdout.read_line(&mut line).unwrap();
        if line.is_empty() {
            let status = self.child.wait().unwrap();
            panic!(
                "the server ended ({}) on\n{}\nit said:\n{}",
                status,
                request,
                fs::read_to_string(&self.stderr).unwrap_or_default()
            );
        }
        json::parse(line.trim_end()).unwrap_or_else(|error| panic!("{}: {}", error, line))
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

/// One macro call as rust-analyzer sends it.
struct Call<'a> {
    name: &'a str,
    /// The attribute's arguments, for an attribute macro.
    attribute: Option<&'a str>,
    body: &'a str,
    env: &'a [(&'a str, &'a str)],
}

fn call<'a>(name: &'a str, attribute: Option<&'a str>, body: &'a str) -> Call<'a> {
    Call {
        name,
        attribute,
        body,
        env: &[],
    }
}

/// The span ids of the call site, def site and mixed site: apart from every
/// token's.
const CALL_SITE: Span = 1_000_000;
const DEF_SITE: Span = 1_000_001;
const MIXED_SITE: Span = 1_000_002;

/// What one expansion gave, or the server's panic message.
type Expanded = Result<Vec<Token>, String>;

fn expand(server: &mut Server, lib: &str, call: &Call) -> (Expanded, Vec<Token>) {
    let mut next_span = 1;
    let attribute = call.attribute.map(|source| lex(source, &mut next_span));
    let body = lex(call.body, &mut next_span);
    let env: Vec<String> = call
        .env
        .iter()
        .map(|(name, value)| format!("[{},{}]", quote(name), quote(value)))
        .collect();
    let request = format!(
        r#"{{"ExpandMacro":{{"lib":{},"env":[{}],"current_dir":null,"macro_body":{},"macro_name":{},"attributes":{},"has_global_spans":{{"def_site":{},"call_site":{},"mixed_site":{}}}}}}}"#,
        quote(lib),
        env.join(","),
        Flat::encode(&body, CALL_SITE).to_json(),
        quote(call.name),
        attribute
            .as_ref()
            .map_or("null".to_string(), |tokens| Flat::encode(tokens, CALL_SITE)
                .to_json()),
        DEF_SITE,
        CALL_SITE,
        MIXED_SITE
    );
    let answer = server.ask(&request);
    let result = answer.get("ExpandMacro");
    let expanded = match (result.get("Ok"), result.get("Err")) {
        (Json::Null, Json::Null) => panic!("not an expansion: {:?}", answer),
        (Json::Null, error) => Err(format!("{:?}", error)),
        (tree, _) => Ok(Flat::from_json(tree)
            .and_then(|flat| flat.decode())
            .unwrap_or_else(|| panic!("unreadable tree: {:?}", tree))),
    };
    (expanded, attribute.unwrap_or(body))
}

/// Where a toolchain keeps its proc-macro server.
fn server_program(built: &Built) -> PathBuf {
    let output = built
        .toolchain
        .rustc()
        .args(["--print", "sysroot"])
        .output()
        .unwrap();
    assert!(output.status.success(), "no sysroot");
    let sysroot = String::from_utf8(output.stdout).unwrap();
    PathBuf::from(sysroot.trim())
        .join("libexec")
        .join("rust-analyzer-proc-macro-srv")
}

/// The ten macros listed with their kinds, then a run of expansions in the
/// same process, each as this compiler keeps it, the first again at the end.
fn under_the_server(built: &Built) {
    let program = server_program(built);
    if !program.exists() {
        notice(&format!(
            "skipped: no proc-macro server at {}",
            program.display()
        ));
        return;
    }
    let mut server = Server::start(&program, built.toolchain.which.name());
    let lib = built.proc_macro.to_str().unwrap();

    let version = server.ask(r#"{"ApiVersionCheck":{}}"#);
    assert_eq!(
        version.get("ApiVersionCheck").as_u64(),
        Some(API_VERSION),
        "a server of another protocol version: check its token-tree encoding: {:?}",
        version
    );

    let listed = server.ask(&format!(
        r#"{{"ListMacros":{{"dylib_path":{}}}}}"#,
        quote(lib)
    ));
    let mut macros: Vec<(&str, &str)> = listed
        .get("ListMacros")
        .get("Ok")
        .items()
        .iter()
        .filter_map(|pair| {
            Some((
                pair.items().first()?.as_str()?,
                pair.items().get(1)?.as_str()?,
            ))
        })
        .collect();
    macros.sort_unstable();
    let attribute = |name| (name, "Attr");
    let mut expected = vec![("cfg", "FuncLike")];
    expected.extend(
        [
            "all", "any", "attr", "before", "beta", "nightly", "not", "since", "stable",
        ]
        .map(attribute),
    );
    expected.sort_unstable();
    assert_eq!(macros, expected, "{:?}", listed);

    let version = &built.toolchain.version;
    let kept = |selector: &Sel, item: &str| {
        if selector.eval(version) {
            format!("# [allow (clippy :: incompatible_msrv)] {}", item)
        } else {
            String::new()
        }
    };
    let since_1_63 = Sel::Since(Bound::Release(release(63, None)));
    let no_release = |date: &str| {
        format!(
            "compile_error ! {{\"expected rustc release number like 1.85, or nightly date like {}\"}}",
            date
        )
    };
    let pinned = [("CARGO_PKG_NAME", "tollgate-tests")];
    let before = utc_date(now()).to_string();
    // (call, what it gives, whether every token of the answer is spanned at
    // the call's first token: an error at the offending tokens)
    let item = "fn f() {}";
    let gated = "pub fn g() -> u8 { 1 }";
    let since_1_61 = Sel::Since(Bound::Release(release(61, None)));
    let made_const = |selector: &Sel| match selector.eval(version) {
        true => "# [allow (clippy :: incompatible_msrv)] pub const fn g () -> u8 {1}".to_string(),
        false => "pub fn g () -> u8 {1}".to_string(),
    };
    let cases: Vec<(Call, String, bool)> = vec![
        (
            call("since", Some("1.63"), item),
            kept(&since_1_63, "fn f () {}"),
            false,
        ),
        (
            call("nightly", Some(""), item),
            kept(&Sel::Nightly, "fn f () {}"),
            false,
        ),
        (
            call("cfg", None, "stable"),
            Sel::Stable.eval(version).to_string(),
            false,
        ),
        (
            call("attr", Some("since(1.61), const"), gated),
            made_const(&since_1_61),
            false,
        ),
        (
            call("attr", Some("before(1.61), const"), gated),
            made_const(&since_1_61.clone().not()),
            false,
        ),
        (
            call("since", Some("2.0"), item),
            "compile_error ! {\"expected rustc release number, like 1.31\"}".to_string(),
            true,
        ),
        (
            Call {
                env: &pinned,
                ..call("since", Some("\"x\""), item)
            },
            no_release("2025-02-25"),
            true,
        ),
        (
            call("since", Some("\"x\""), item),
            no_release(&before),
            true,
        ),
        (
            call("since", Some("1.63"), item),
            kept(&since_1_63, "fn f () {}"),
            false,
        ),
    ];
    let after = utc_date(now()).to_string();
    let mut failures = Vec::new();
    for (call, want, at_offender) in &cases {
        let (expanded, input) = expand(&mut server, lib, call);
        let tokens = match expanded {
            Ok(tokens) => tokens,
            Err(panic) => {
                failures.push(format!(
                    "{}({:?}) panicked: {}",
                    call.name, call.attribute, panic
                ));
                continue;
            }
        };
        let got = render(&tokens);
        // Across midnight the clock's date may move on between calls.
        let moved_on = want.contains(&before) && got == want.replace(&before, &after);
        if got != *want && !moved_on {
            failures.push(format!(
                "{}({:?}) on {:?} with {:?}:\n  got  {}\n  want {}",
                call.name, call.attribute, call.body, call.env, got, want
            ));
        }
        let offender = input.first().map(|token| token.span);
        if *at_offender && spans(&tokens).iter().any(|span| Some(*span) != offender) {
            failures.push(format!(
                "{}({:?}): spans {:?}, not all the offender's {:?}",
                call.name,
                call.attribute,
                spans(&tokens),
                offender
            ));
        }
    }
    assert!(
        failures.is_empty(),
        "on {:?}:\n{}",
        version,
        failures.join("\n")
    );
}

#[test]
fn stable() {
    if let Some(built) = built(Which::Stable) {
        under_the_server(built);
    }
}

#[test]
fn nightly() {
    if let Some(built) = built(Which::Nightly) {
        under_the_server(built);
    }
}
