import hljs from "highlight.js"; console.log(hljs.listLanguages().length); import("mermaid").then(m=>m.default);
