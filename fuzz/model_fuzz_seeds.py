"""Starting corpora of the model reader fuzz targets: the small fixtures the
model tests are built from. Each <target>_seeds.py calls write(<target>, dir)."""
import os

TRIANGLE_AC_OBJECT = ('OBJECT poly\nname "tri"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF 0x10\nmat 0\n'
                      'refs 3\n0 0 0\n1 1 0\n2 0 1\nkids 0\n')

CORPORA = {
    "obj_fuzz": {
        "fan.obj": "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\nf 1 2 3 4 5\nf 1 2\n",
        "negative.obj": "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf -3 -2 -1\n",
        "attributes.obj": "mtllib m.mtl\nv 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.75\nvn 0 0 1\n"
                          "usemtl red\nf 1/1/1 2//1 3/1\nusemtl blue\nf 3 2 1\nusemtl red\nf 1 2 3\n",
        "crlf.obj": "# c\r\no box\r\ng side\r\ns 1\r\nv 0 0 0\r\nv 1 x 0\r\nv 1 0 0 9\r\nv 0 1.5e0 0\r\n"
                    "f 1 2 3\r\n",
        "errors.obj": "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2/3/4 2 3\n",
    },
    "mtl_fuzz": {
        "colours.mtl": "Kd 0 0 0\nnewmtl a\nKd 2 0.5 -1\nKa 1 1 1\nnewmtl b\nKd 0.5\nnewmtl\nKd 0 1 0\n",
        "maps.mtl": "newmtl a\nmap_Kd -s 1 1 1 ..\\tex\\wood.png\nbump -bm 0.5 n.png\nnewmtl b\nnorm x.png\n"
                    "map_bump\nmap_Kd\n",
    },
    "ac3d_fuzz": {
        "triangle.ac": "AC3Db\nMATERIAL \"red\" rgb 1 0 0 amb 0.2 0.2 0.2 emis 0 0 0 spec 0.5 0.5 0.5 shi 10 trans 0.25\n"
                       "OBJECT world\nkids 1\n" + TRIANGLE_AC_OBJECT,
        "nested.ac": "AC3Dc\nOBJECT world\nkids 2\nOBJECT group\nname \"outer\"\nloc 1 0 0\n"
                     "rot 0 -1 0 1 0 0 0 0 1\ntexture \"t.png\"\ntexrep 2 2\ntexoff 0.5 0.5\ndata 12\n01234567890\n"
                     "kids 1\n" + TRIANGLE_AC_OBJECT + TRIANGLE_AC_OBJECT,
        "fold.ac": "AC3Db\nOBJECT poly\nnumvert 6\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 1 1\n0 1 1\nnumsurf 2\n"
                   "SURF 0x30\nmat 0\nrefs 4\n0 0 0\n1 0 0\n2 0 0\n3 0 0\nSURF 0\nmat 0\nrefs 4\n3 0 0\n2 0 0\n"
                   "4 0 0\n5 0 0\nkids 0\n",
    },
    "flightgear_fuzz": {
        "rotate.xml": "<?xml version=\"1.0\"?>\n<PropertyList>\n<path>body.ac</path>\n<animation>\n"
                      "<type>rotate</type><object-name>Light</object-name><property>/sim/time</property>"
                      "<factor>-270</factor><center><x-m>0</x-m><y-m>0</y-m><z-m>0</z-m></center>"
                      "<axis><x1-m>1</x1-m><y1-m>2</y1-m><z1-m>3</z1-m><x2-m>1</x2-m><y2-m>2</y2-m><z2-m>5</z2-m>"
                      "</axis><interpolation><entry><ind>10</ind><dep>1</dep></entry><entry><ind>0</ind>"
                      "<dep>0</dep></entry></interpolation></animation>\n"
                      "<animation><type>noshadow</type></animation>\n</PropertyList>\n",
        "select.xml": "<PropertyList><path>body.ac</path><group><animation><type>select</type>"
                      "<object-name>Light</object-name><condition><and><greater-than>"
                      "<property alias=\"gear\">x</property><value>0.5</value></greater-than><not>"
                      "<property>lights</property></not><or><less-than-equals><property>x</property>"
                      "<value>1</value></less-than-equals></or></and></condition></animation></group>"
                      "<animation><type>spin</type><object-name>Light</object-name><property>rpm</property>"
                      "<axis><x>0</x><y>0</y><z>1</z></axis></animation><animation><type>blend</type>"
                      "<object-name>Light</object-name><property>f</property><min>0.2</min><max>0.8</max>"
                      "</animation><animation><type>translate</type><object-name>Light</object-name>"
                      "<offset-m>2</offset-m><axis><x>1</x><y>0</y><z>0</z></axis></animation></PropertyList>\n",
    },
    "model_animation_json_fuzz": {
        "all.json": '{"version": 1, "animations": [{"type": "rotation", "property": "p", "objects": ["a"], '
                    '"axis": [0, 0, 1], "center": [1, 0, 0], "factor": 2, "offset": 10, '
                    '"interpolation": [[10, 1], [0, 0]]}, {"type": "blend", "property": "b", "objects": ["a"], '
                    '"minimum": 0.2, "maximum": 0.8}, {"type": "translate", "property": "", "objects": ["a"], '
                    '"axis": [0, 2, 0]}, {"type": "spin", "property": "s", "objects": ["a"], "axis": [1, 0, 0]}], '
                    '"visibility": [{"objects": ["a"], "condition": {"op": "and", "conditions": ['
                    '{"op": "greater_than", "property": "g", "value": 0.5}, {"op": "not", "conditions": ['
                    '{"op": "property", "property": "l"}]}, {"op": "or", "conditions": [{"op": "less_equal", '
                    '"property": "x", "value": 1}]}]}}]}\n',
        "empty.json": '{\n  "animations": [],\n  "version": 1,\n  "visibility": []\n}\n',
    },
}


def write(target, out):
    os.makedirs(out, exist_ok=True)
    for name, text in CORPORA[target].items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("utf-8"))
