#!/usr/bin/env python3
"""Writes hz_lines.txt: well-formed HZ lines as Python's own 'hz' codec encodes them.

Run once; the output is committed. Each line of the output holds two hex fields separated
by a tab: the HZ bytes as received on the line, and the codec's decoding of them as UTF-8.
Lines are at most 81 bytes (one screen line) and their text holds no '~' (the codec
would escape it as "~~"), so outside passages every '~' belongs to a delimiter.
"""
import pathlib

TEXTS = [
    "中文",
    "你好，世界。Hello, world!",
    "abc 中文 def",
    "欢迎光临本站  Welcome",
    "[1] 新闻  [2] 体育  [3] 娱乐",
    "主题：关于汉字编码的讨论",
    "作者: lin (林)  时间: 1995年3月",
    "请输入您的用户名：",
    "密码错误，请重试。",
    "HZ 编码是一种七位的中文编码方式",
    "第一章 总则",
    "一二三四五六七八九十",
    "天地玄黄 宇宙洪荒 日月盈昃 辰宿列张",
    "春眠不觉晓，处处闻啼鸟。",
    "夜来风雨声，花落知多少。",
    "x=1; y=2; 结果=3",
    "（全角括号）与(半角括号)",
    "“引号”和‘单引号’",
    "ＡＢＣ全角字母ａｂｃ１２３",
    "※★☆○●◎◇◆□■△▲",
    "αβγδ ΑΒΓΔ абвг",
    "ぁあぃいぅう アイウエオ",
    "简体中文 GB2312 字符集共有 6763 个汉字",
    "齐鲁 燕赵 吴越 巴蜀 荆楚",
    "[Enter] 继续  [Q] 退出",
    "**** 精华区 ****",
    "信件 (3 封新信)",
    "> 引用：我同意你的看法",
    "-- 来自 北京大学 未名站",
    "上海 广州 深圳 杭州 南京",
    "电脑 网络 软件 硬件",
    "猫 狗 鱼 鸟",
    "A中B文C",
    "这一行只有中文没有别的字母或数字",
    "!\"#$%&'()*+,-./ 标点 :;<=>?@[\\]^_`{|}",
]


def main():
    out = pathlib.Path(__file__).with_name("hz_lines.txt")
    rows = []
    for text in TEXTS:
        hz = text.encode("hz")
        assert len(hz) <= 81, (text, len(hz))
        assert "~" not in text and "\n" not in text, text
        assert hz.decode("hz") == text, text
        rows.append(hz.hex() + "\t" + hz.decode("hz").encode("utf-8").hex())
    out.write_text("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
